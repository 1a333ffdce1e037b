#pragma once

#include <QPainterPath>

// The outline of a rectangle (left, top, width, height) with corner arcs of radius r, as
// one open figure: top edge, top-right arc, right edge, bottom-right arc, bottom edge,
// bottom-left arc, left edge, top-left arc.
QPainterPath RoundedOutline(int left, int top, int width, int height, int r);
