#include "editor/model/box.h"

#include "editor/model/rounded_outline.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cstdlib>

int CBox::CornerRadius(int height)
{
    // Height 24 gives 4; 3 gives 0, raised to 1; 50 gives 10, cut to 7.
    return std::clamp(static_cast<int>(height * 0.2), 1, 7);
}

QRect CBox::Bounds() const
{
    if (!m_bVisible) {
        return QRect();
    }
    // The outline reaches half its width beyond the rectangle; a box narrower or lower than
    // its corners folds the outline back past its edges by up to the corner's diameter,
    // with miter joins there reaching up to twice the width (Qt's miter limit).
    const int reach = 2 * CornerRadius(std::abs(m_ptEnd.y() - m_ptStart.y())) + 2 * m_nWidth + 2;
    return QRect(m_ptStart, m_ptEnd).normalized().adjusted(-reach, -reach, reach, reach);
}

QRegion CBox::Pixels() const
{
    // The outline keeps within the reach of Bounds from the rectangle's edges, corners
    // and all; a box too small to have an inside is all outline.
    const QRect outer = Bounds();
    const int reach = (outer.width() - std::abs(m_ptEnd.x() - m_ptStart.x()) - 1) / 2;
    const QRect inner =
        QRect(m_ptStart, m_ptEnd).normalized().adjusted(reach, reach, -reach, -reach);
    return inner.isValid() ? QRegion(outer).subtracted(QRegion(inner)) : QRegion(outer);
}

bool CBox::Draw(QPainter& painter, int originX, int originY)
{
    if (!m_bVisible) {
        return false;
    }
    // A drag may run up or left: (30, 40) to (10, 25) with origin (0, 0) gives L 10, T 25, W 20, H
    // 15.
    const int L = std::min(m_ptStart.x(), m_ptEnd.x()) - originX;
    const int T = std::min(m_ptStart.y(), m_ptEnd.y()) - originY;
    const int W = std::abs(m_ptEnd.x() - m_ptStart.x());
    const int H = std::abs(m_ptEnd.y() - m_ptStart.y());

    painter.save();
    // Integer coordinates address pixel centres, so an odd-width outline covers whole pixels.
    painter.translate(0.5, 0.5);
    painter.setPen(
        QPen(QColor::fromRgba(m_crColour), m_nWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(RoundedOutline(L, T, W, H, CornerRadius(H)));
    painter.restore();
    return true;
}
