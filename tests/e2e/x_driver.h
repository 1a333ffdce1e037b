#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

// Drives an X display the way a user does, through the server's input (xdotool, XTest) and
// what the screen shows (xwininfo, the root window's pixels). Nothing here talks to the
// program under test other than through X.
class XDriver
{
public:
    explicit XDriver(QString display);

    QString Display() const { return m_display; }

    // Key names as xdotool knows them ("Print", "ctrl+z", "Return").
    bool Key(const QString& keys);
    bool Type(const QString& text);
    bool MoveTo(const QPoint& point);
    bool Click(const QPoint& point, int button = 1);
    // Press at `from`, move to `to` in `steps` motion events, release.
    bool Drag(const QPoint& from, const QPoint& to, int steps = 12);
    // One notch of the wheel over `at`: towards the user (down) or away from the user (up).
    bool Wheel(const QPoint& at, bool towardsUser);

    // Windows that are viewable, by xdotool's search arguments ("--name", "^Login$"); several
    // criteria match any of them unless "--all" is among them.
    QList<quint32> Search(const QStringList& criteria) const;
    QList<quint32> VisibleWindowsOf(qint64 pid) const;
    // Viewable windows of the process, with their client rectangles in root coordinates.
    struct Window
    {
        quint32 id;
        QRect rect;
    };
    QList<Window> VisibleWindowRectsOf(qint64 pid) const;
    // The client rectangle in root coordinates; null when the window is gone.
    QRect Rect(quint32 window) const;
    // The client rectangle grown by the window manager's frame (_NET_FRAME_EXTENTS).
    QRect FrameRect(quint32 window) const;
    bool IsViewable(quint32 window) const;
    // The first of the window's _NET_WM_WINDOW_TYPE values ("_NET_WM_WINDOW_TYPE_UTILITY").
    QString WindowType(quint32 window) const;
    bool Activate(quint32 window);

    // The whole screen as the X server holds it (no cursor).
    QImage Screenshot() const;

    // Polls `done` every 50 ms until it holds or `timeoutMs` passed; returns its last value.
    static bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000);

    // Runs a program on this display; its standard output, or a null array when it failed.
    QByteArray Run(const QString& program, const QStringList& arguments,
                   int timeoutMs = 15000) const;

private:
    bool Xdotool(const QStringList& arguments) const;

    QString m_display;
};
