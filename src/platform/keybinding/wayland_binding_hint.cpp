/*
 * Picks the instructions a user needs to bind PrintScreen by hand on a Wayland desktop.
 * CurrentWaylandBindingHint() reads the session's environment and passes it on;
 * WaylandBindingHint() depends on its arguments alone, and the first desktop that matches decides
 * the text.
 */
#include "platform/keybinding/wayland_binding_hint.h"

#include <QtGlobal>

namespace keybinding {

QString WaylandBindingHint(const QStringList& desktops, bool swayRuns, const QString& command)
{
    const QString lead = QStringLiteral("On this desktop PrintScreen does not reach Quorvel "
                                        "by itself; Quorvel can still be opened from its icon. ");
    // Tested first, and by the socket too, because the desktop list may be empty under sway.
    if (swayRuns || desktops.contains(QLatin1String("SWAY"))) {
        return lead + QStringLiteral("To capture with the key, add this line to sway's "
                                     "configuration (~/.config/sway/config) and reload sway:\n"
                                     "bindsym Print exec %1")
                          .arg(command);
    }
    // The list may hold several names: "UBUNTU" and "GNOME" together end here. The match is exact,
    // so the names must already be upper case.
    if (desktops.contains(QLatin1String("GNOME"))) {
        return lead + QStringLiteral("To capture with the key, add a custom shortcut in "
                                     "Settings, Keyboard, View and Customise Shortcuts, Custom "
                                     "Shortcuts, with the command \"%1\" and the key "
                                     "PrintScreen (first give GNOME's own screenshot "
                                     "shortcut another key).")
                          .arg(command);
    }
    if (desktops.contains(QLatin1String("KDE"))) {
        return lead + QStringLiteral("To capture with the key, add a command shortcut in System "
                                     "Settings, Shortcuts, that runs \"%1\", and give it "
                                     "PrintScreen (first take the key from Spectacle).")
                          .arg(command);
    }
    // Reached also with an empty list, so there is a usable hint for an unknown desktop.
    return lead + QStringLiteral("To capture with the key, bind PrintScreen to the command "
                                 "\"%1\" in your compositor's or desktop's keyboard settings.")
                      .arg(command);
}

QString CurrentWaylandBindingHint(const QString& command)
{
    // Either variable is enough. A WAYLAND_DISPLAY that is set but empty counts as absent, and
    // then the session type decides.
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
    if (!wayland) {
        return {};
    }
    return WaylandBindingHint(qEnvironmentVariable("XDG_CURRENT_DESKTOP")
                                  .toUpper()
                                  .split(QLatin1Char(':'), Qt::SkipEmptyParts),
                              !qEnvironmentVariableIsEmpty("SWAYSOCK"), command);
}

} // namespace keybinding
