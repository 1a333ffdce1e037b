#pragma once

#include <QString>

// Whether the program can reach an X server, asked before any Qt GUI object exists (Qt
// aborts the process when its platform cannot connect).
namespace x11_display {

// True when a connection to `displayName` (the DISPLAY variable when empty) opens.
bool CanConnect(const QString& displayName = QString());

} // namespace x11_display
