#pragma once

#include <QString>

// Whether a Wayland compositor answers, asked before Qt starts (Qt's own answer to a missing
// compositor is an abort with advice that does not apply).
namespace wayland_display {

// Empty when Qt is not to use its Wayland platform, or when a compositor listens on the
// socket WAYLAND_DISPLAY names (wayland-0 when unset, relative to XDG_RUNTIME_DIR unless
// absolute). Otherwise the one line to print before ending.
QString StartupProblem();

} // namespace wayland_display
