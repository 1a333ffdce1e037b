#pragma once

// The StatusNotifierItem tray of KDE, Xfce's panel and GNOME's AppIndicator extension: a
// watcher service on the session bus with a host (the panel) registered at it. Qt's tray
// icon docks there instead of into an XEmbed tray when both are present as it is created.
namespace status_notifier {

// Whether the session bus has a watcher with a registered host. Asks the bus (a few
// milliseconds); called when the tray icon is made, never on a capture.
bool HostRegistered();

} // namespace status_notifier
