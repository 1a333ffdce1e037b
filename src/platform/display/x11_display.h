#pragma once

#include <QString>

// Whether the program can reach the X server it is meant to run on, asked before Qt starts
// (Qt's own answer to a missing display is an abort with advice that does not apply).
namespace x11_display {

// Empty when the program can start: an X server answers on $DISPLAY, or Qt has been told
// to use another platform ($QT_QPA_PLATFORM other than xcb, as the tests do). Otherwise the
// one line to print before ending.
QString StartupProblem();

} // namespace x11_display
