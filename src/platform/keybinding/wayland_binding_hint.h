#pragma once

#include <QString>
#include <QStringList>

// What a Wayland desktop that grants no shortcut to programs needs from the user instead: a
// binding of the capture command in the desktop's own settings, said in its own terms.
namespace keybinding {

// `desktops` as in $XDG_CURRENT_DESKTOP, upper case; `swayRuns` when sway's IPC socket is
// there (sway itself sets no desktop name); `command` as the user would type it.
QString WaylandBindingHint(const QStringList& desktops, bool swayRuns, const QString& command);

// The hint for this session; empty outside a Wayland session.
QString CurrentWaylandBindingHint(const QString& command);

} // namespace keybinding
