#pragma once

#include <QRgb>

// The translucent ARGB colour of a colour index of the pen, highlighter and box tools:
// 0 black, 1 blue, 2 red, 3 green, 4 yellow; any other index is black. Every colour has
// alpha 0x64.
QRgb MarkupColour(int index);
