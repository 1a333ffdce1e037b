#pragma once

// The StatusNotifierItem tray of KDE, Xfce's panel and GNOME's AppIndicator extension: a
// watcher service on the session bus with a host (the panel) registered at it. Qt's tray
// icon docks there instead of into an XEmbed tray when both are present as it is created.
#include <QObject>
#include <functional>

namespace status_notifier {

// Whether the session bus has a watcher with a registered host. Asks the bus (a few
// milliseconds); called when the tray icon is made, never on a capture.
bool HostRegistered();

// Runs `registered` once, as soon as a host has registered at the session's watcher (the panel
// started after the program). Nothing runs once `context` is gone.
void WhenHostRegistered(QObject* context, std::function<void()> registered);

} // namespace status_notifier
