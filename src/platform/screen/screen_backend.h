#pragma once

#include <QtGlobal>
#include <memory>
#include <vector>

class QImage;
class QPoint;
class QRect;
class QString;

namespace screen {

// An X window id (or a stand-in's own number); 0 means "no window".
using WindowId = quint32;

// A top-level window described in the terms the capture's window filter speaks. Each
// backend maps its own window system onto these flags (the X11 mapping is written down in
// x11_window_list.cpp).
struct TopLevelWindow
{
    WindowId id = 0;
    bool visible = false;    // shown on the screen (a minimised window is not)
    bool minimised = false;  // iconified
    bool hasParent = false;  // a child of another window rather than a top-level one
    bool owned = false;      // transient for another application window
    bool toolWindow = false; // a palette, toolbar, menu, splash, dock or taskbar-less window
    bool appWindow = false;  // an owned window that still stands for the application
};

// The screen as the capture sees it: the desktop's pixels, its top-level windows in
// stacking order, their rectangles and children, and the processes that own them.
// Rectangles are in screen coordinates, which are also the coordinates of the desktop image.
class IScreenBackend
{
public:
    virtual ~IScreenBackend() = default;

    // The window that stands for the whole desktop.
    virtual WindowId DesktopWindow() = 0;

    // Top-level windows from the top of the stacking order down. The program's own
    // windows are never listed.
    virtual std::vector<TopLevelWindow> TopLevelWindows() = 0;

    // The window's client area in screen coordinates; a null rectangle when it is gone.
    virtual QRect ClientRect(WindowId window) = 0;

    // The window's rectangle with its frame, in screen coordinates.
    virtual QRect WindowRect(WindowId window) = 0;

    // The topmost shown child of `parent` that contains `clientPoint` (in the parent's
    // client coordinates); `parent` itself when no child does; 0 when the point lies
    // outside the parent's client area.
    virtual WindowId ChildWindowFromPoint(WindowId parent, const QPoint& clientPoint) = 0;

    // The id of the process that owns the window; 0 when it cannot be found.
    virtual qint64 WindowProcessId(WindowId window) = 0;

    // The base name of the process's executable as the system spells it; empty when the
    // process is gone or cannot be read.
    virtual QString ProcessExecutableName(qint64 processId) = 0;

    // The installed version text of the Internet Explorer browser; empty where there is none.
    virtual QString BrowserVersion() = 0;

    // A copy of the screen area `rect` (any part off the screen stays black), or null when
    // the screen cannot be read. The program's own windows are gone from the screen first.
    virtual std::unique_ptr<QImage> CopyScreenArea(const QRect& rect) = 0;
};

// The backend for the platform Qt runs on: X11 on "xcb", the desktop portal on "wayland",
// the stand-in everywhere else. QUORVEL_SCREEN_BACKEND ("x11", "portal" or "standin")
// overrides the choice. An X11 backend that
// cannot reach its server gives way to an empty stand-in, whose captures have no image.
// The X11 backend comes ready for a fast first copy (X11ScreenBackend::PrepareCopy).
std::unique_ptr<IScreenBackend> CreateScreenBackend();

} // namespace screen
