#pragma once

#include <QIcon>

// The program's own icon (the Quorvel mark) at every size the artwork renders, so the
// notification area, the window manager and the About box each take the size that fits
// instead of scaling the large one down.
namespace program_icon {

QIcon Load();

} // namespace program_icon
