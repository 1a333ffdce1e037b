#pragma once

#include <functional>

namespace http {

// Runs `work` on a thread of its own and returns once it has finished. Meanwhile, when the
// caller is the application's main thread, that thread keeps serving its events (the tray
// menu, the PrintScreen key, timers, repaints), so a slow network answer never freezes the
// program; whatever those events start must not touch what `work` uses. Elsewhere (no
// application object, another thread) the call simply waits.
void RunAside(const std::function<void()>& work);

} // namespace http
