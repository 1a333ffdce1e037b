#pragma once

#include <QProcessEnvironment>

// Which kind of desktop session the program runs in, and so which Qt platform it uses and
// which platform services (screen copy, key, toolbar window) it chooses.
namespace session_kind {

enum class Kind
{
    X11,
    Wayland
};

// The session the environment describes: Wayland when WAYLAND_DISPLAY is set or
// XDG_SESSION_TYPE is "wayland", X11 otherwise. QUORVEL_PLATFORM ("x11" or "wayland")
// overrides both, for a user whose programs must stay on X11 (through XWayland).
Kind Detect(const QProcessEnvironment& environment);

// Before Qt starts: tells Qt the platform of this session. A Wayland session runs on Qt's
// native Wayland platform, never silently on XWayland, unless QT_QPA_PLATFORM already names
// one (then that is kept, and a choice of xcb in a Wayland session is said on stderr);
// QUORVEL_PLATFORM=x11 asks for xcb whatever QT_QPA_PLATFORM says.
void ChooseQtPlatform();

// Whether the running program is a Wayland client: Qt's platform once it runs; before, the
// platform Qt has been told to use (QT_QPA_PLATFORM), else the session's kind.
bool IsWayland();

} // namespace session_kind
