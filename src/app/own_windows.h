#pragma once

// The program's windows and the screen copy of a capture: the X server draws a window's
// removal only once it has read the request, and the windows that were under it repaint
// on their own time; a copy made before then still shows the window.
namespace own_windows {

// Waits until the X server has carried out every window change the program has asked for
// so far, then gives the uncovered windows a moment to repaint. A no-op off X11.
void WaitUntilOffScreen();

} // namespace own_windows
