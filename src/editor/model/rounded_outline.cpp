#include "editor/model/rounded_outline.h"

namespace {

// The corner arcs are specified the classic way, clockwise on a y-down surface, starting
// at 270 degrees (top) for the top-right corner. QPainterPath measures angles
// counter-clockwise as seen on screen, so each start angle and sweep changes sign.
void ArcClockwise(QPainterPath& path, qreal x, qreal y, qreal d, qreal start, qreal sweep)
{
    path.arcTo(QRectF(x, y, d, d), -start, -sweep);
}

} // namespace

QPainterPath RoundedOutline(int left, int top, int width, int height, int r)
{
    const qreal L = left, T = top, W = width, H = height;
    const qreal d = 2.0 * r;
    QPainterPath path(QPointF(L + r, T));
    path.lineTo(L + W - d, T);
    ArcClockwise(path, L + W - d, T, d, 270, 90);
    path.lineTo(L + W, T + H - d);
    ArcClockwise(path, L + W - d, T + H - d, d, 0, 90);
    path.lineTo(L + r, T + H);
    ArcClockwise(path, L, T + H - d, d, 90, 90);
    path.lineTo(L, T + r);
    ArcClockwise(path, L, T, d, 180, 90);
    return path;
}
