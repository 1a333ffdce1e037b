#pragma once

#include "platform/screen/screen_backend.h"

#include <QHash>
#include <QImage>
#include <QMargins>
#include <QRect>
#include <QString>

// The screen of a platform without a window system we can read (Qt's offscreen platform):
// a fixed desktop image and a list of windows that whoever creates it sets up. Tests use
// it to drive the capture without a display; with nothing set up, captures have no image.
class StandInScreenBackend : public screen::IScreenBackend
{
public:
    static constexpr screen::WindowId kDesktop = 1;

    struct Window
    {
        screen::TopLevelWindow flags; // flags.id names the window
        screen::WindowId parent = 0;  // 0 for a top-level window
        QRect clientRect;             // screen coordinates
        QMargins frame;               // the frame around the client area
        qint64 processId = 0;
    };

    void SetDesktop(const QImage& image) { m_desktop = image; }
    // Windows are listed in the order they are added: the first is the top of the stack
    // (and, among children of one parent, the topmost child).
    void AddWindow(const Window& window) { m_windows.push_back(window); }
    void SetProcessName(qint64 processId, const QString& name) { m_processNames[processId] = name; }
    void SetBrowserVersion(const QString& version) { m_browserVersion = version; }

    screen::WindowId DesktopWindow() override { return kDesktop; }
    std::vector<screen::TopLevelWindow> TopLevelWindows() override;
    QRect ClientRect(screen::WindowId window) override;
    QRect WindowRect(screen::WindowId window) override;
    screen::WindowId ChildWindowFromPoint(screen::WindowId parent,
                                          const QPoint& clientPoint) override;
    qint64 WindowProcessId(screen::WindowId window) override;
    QString ProcessExecutableName(qint64 processId) override;
    QString BrowserVersion() override { return m_browserVersion; }
    std::unique_ptr<QImage> CopyScreenArea(const QRect& rect) override;

private:
    const Window* Find(screen::WindowId window) const;

    QImage m_desktop;
    std::vector<Window> m_windows;
    QHash<qint64, QString> m_processNames;
    QString m_browserVersion;
};
