#pragma once

#include "platform/screen/screen_backend.h"
#include "platform/screen/x11_pixel_format.h"

#include <QRect>
#include <memory>

class ShmSegmentPool;
class X11OwnWindows;
class X11PlainCopier;
class X11RenderCopier;
class X11RootSize;
class X11ShmCopier;
class X11WindowList;
class X11WindowOwner;
struct X11Atoms;
struct xcb_connection_t;

// The screen of an X server, read through a connection of its own (never Qt's, so no
// request of ours can interleave with Qt's event handling). It answers the rectangle and
// child questions itself and hands the rest to one unit each: the window list, the owner
// process, the root's size, our own windows' departure and a copier per copy path.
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

    bool UsesShm() const { return m_shm != nullptr; }
    bool UsesRender() const { return m_render != nullptr; }

private:
    X11ScreenBackend(xcb_connection_t* connection, Options options);

    std::unique_ptr<QImage> CopyRootArea(const QRect& area);

    xcb_connection_t* m_connection;
    screen::WindowId m_root = 0;
    qint64 m_ownPid = 0;
    X11PixelFormat m_format; // of the root window; unusable for a screen that is no TrueColor
    std::unique_ptr<X11Atoms> m_atoms;
    std::unique_ptr<X11RootSize> m_rootSize;
    std::unique_ptr<X11WindowOwner> m_owner;
    std::unique_ptr<X11WindowList> m_windows;
    std::unique_ptr<X11OwnWindows> m_ownWindows;
    std::shared_ptr<ShmSegmentPool> m_shmPool; // outlives us while images hold segments
    // The copy paths, fastest first; each is dropped once the server turns it down.
    std::unique_ptr<X11RenderCopier> m_render;
    std::unique_ptr<X11ShmCopier> m_shm;
    std::unique_ptr<X11PlainCopier> m_plain; // null for a format we cannot convert
};
