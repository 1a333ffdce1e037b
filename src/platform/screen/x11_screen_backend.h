#pragma once

#include "platform/screen/screen_backend.h"
#include "platform/screen/x11_pixel_format.h"

#include <QByteArray>
#include <QRect>
#include <cstdint>

class ShmSegmentPool;
struct xcb_connection_t;

// The screen of an X server, read through a connection of its own (never Qt's, so no
// request of ours can interleave with Qt's event handling).
//
// Our own windows: a window is ours when the process that created it is this process,
// asked of the server through the XRes extension (falling back to _NET_WM_PID on this
// host). That covers every connection of the process, Qt's and any other library's,
// without the capture having to know which windows Qt created.
class X11ScreenBackend : public screen::IScreenBackend
{
public:
    struct Options
    {
        bool useShm = true;    // copy through MIT-SHM when the server offers it
        bool useRender = true; // and, over MIT-SHM, through RENDER when it offers that too
        bool useRes = true;    // ask XRes for a window's owner when the server offers it
    };

    // Connects to `display` (null: $DISPLAY); null when the server cannot be reached.
    static std::unique_ptr<X11ScreenBackend> Open(const char* display, Options options);
    static std::unique_ptr<X11ScreenBackend> Open(const char* display = nullptr)
    {
        return Open(display, Options());
    }
    ~X11ScreenBackend() override;

    screen::WindowId DesktopWindow() override { return m_root; }
    std::vector<screen::TopLevelWindow> TopLevelWindows() override;
    QRect ClientRect(screen::WindowId window) override;
    QRect WindowRect(screen::WindowId window) override;
    screen::WindowId ChildWindowFromPoint(screen::WindowId parent,
                                          const QPoint& clientPoint) override;
    qint64 WindowProcessId(screen::WindowId window) override;
    QString ProcessExecutableName(qint64 processId) override;
    QString BrowserVersion() override;
    std::unique_ptr<QImage> CopyScreenArea(const QRect& rect) override;

    // Copies the screen once and drops the copy. Its shared segment stays for the next copy,
    // already faulted in on both sides, so even the first capture costs what later ones do
    // (a fresh 3840 x 2160 segment costs ten times the copy). Holds one frame of memory.
    void PrepareCopy();

    bool UsesShm() const { return m_shmUsable; }
    bool UsesRender() const { return m_renderUsable; }

private:
    struct Atoms;
    struct PidQuery;

    X11ScreenBackend(xcb_connection_t* connection, Options options);

    void InternAtoms();
    void WatchRootSize();
    QRect RootRect();
    std::vector<screen::WindowId> ClientsTopFirst();
    std::vector<screen::WindowId> ClientsFromRootChildren();
    screen::WindowId FindClientBelow(screen::WindowId frame, int depth);
    std::vector<std::uint32_t> Cardinals(screen::WindowId window, std::uint32_t property);
    PidQuery RequestPid(screen::WindowId window);
    qint64 ReadPid(PidQuery& query);
    screen::WindowId TopLevelAncestor(screen::WindowId window);
    void WaitForOwnWindowsGone();
    std::unique_ptr<QImage> CopyRootArea(const QRect& area);
    void SetUpRenderCopy(bool wanted);
    std::unique_ptr<QImage> CopyRootAreaRender(const QRect& area);
    std::unique_ptr<QImage> CopyRootAreaShm(const QRect& area);
    std::unique_ptr<QImage> CopyRootAreaPlain(const QRect& area);

    xcb_connection_t* m_connection;
    screen::WindowId m_root = 0;
    QRect m_rootRect;        // see RootRect
    X11PixelFormat m_format; // of the root window; unusable for a screen that is no TrueColor
    bool m_shmUsable = false;
    bool m_renderUsable = false;
    std::uint32_t m_rootPictFormat = 0; // RENDER formats of the root and of 32-bit ARGB
    std::uint32_t m_argbPictFormat = 0;
    bool m_resUsable = false;
    QByteArray m_hostName;
    qint64 m_ownPid = 0;
    std::unique_ptr<Atoms> m_atoms;
    std::shared_ptr<ShmSegmentPool> m_shmPool; // outlives us while images hold segments
};
