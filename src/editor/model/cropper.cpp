#include "editor/model/cropper.h"

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cstdlib>

namespace {

// A diagonal cross hatch whose every pixel is either the line colour or the gap colour, both
// half transparent (a pattern brush with a background would lay the one over the other).
QBrush HatchBrush()
{
    QImage tile(8, 8, QImage::Format_ARGB32_Premultiplied);
    const QRgb line = qPremultiply(0x7D000000);
    const QRgb gap = qPremultiply(0x7DFFFFFF);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            tile.setPixel(x, y, (x == y || x + y == 7) ? line : gap);
        }
    }
    return QBrush(tile);
}

} // namespace

QRect CCropper::GetNormalRect(int originX, int originY) const
{
    return QRect(std::min(m_ptStart.x(), m_ptEnd.x()) - originX,
                 std::min(m_ptStart.y(), m_ptEnd.y()) - originY,
                 std::abs(m_ptEnd.x() - m_ptStart.x()), std::abs(m_ptEnd.y() - m_ptStart.y()));
}

bool CCropper::Draw(QPainter& painter, int originX, int originY)
{
    DrawShading(painter, originX, originY, 10000, 10000);
    return true;
}

void CCropper::DrawShading(QPainter& painter, int originX, int originY, int w, int h) const
{
    if (!m_bActive) {
        return;
    }
    const QRect crop = GetNormalRect(originX, originY);
    const int L = crop.x(), T = crop.y(), R = L + crop.width(), B = T + crop.height();

    painter.save();
    painter.setPen(Qt::NoPen);
    static const QBrush hatch = HatchBrush();
    painter.setBrush(hatch);
    // Left, above, below, right. Each band ends at the extent, so a crop lying partly or
    // wholly outside the view still leaves every other pixel shaded exactly once.
    const QRect bands[] = {
        QRect(QPoint(0, 0), QPoint(L - 1, h - 1)),
        QRect(QPoint(std::max(L, 0), 0), QPoint(std::min(R, w) - 1, T - 1)),
        QRect(QPoint(std::max(L, 0), B), QPoint(std::min(R, w) - 1, h - 1)),
        QRect(QPoint(std::max(R, 0), 0), QPoint(w - 1, h - 1)),
    };
    for (const QRect& band : bands) {
        const QRect visible = band.intersected(QRect(0, 0, w, h));
        if (!visible.isEmpty()) {
            painter.drawRect(visible);
        }
    }
    // The frame lies on the crop's first and one-past-last rows and columns.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(0x7D000000), 1));
    painter.drawRect(crop);
    painter.restore();
}
