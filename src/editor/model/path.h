#pragma once

#include "editor/model/base_markup.h"

#include <QPoint>
#include <QRgb>
#include <vector>

// A free-hand line of the pen or the highlighter, its points in the order drawn.
class CPath : public CBaseMarkUp
{
public:
    bool Draw(QPainter& painter, int originX, int originY) override;
    QRect Bounds() const override;
    // Segment by segment: a long line crosses few of the rectangles its bounds hold.
    bool Reaches(const QRect& area) const override;
    QRegion Pixels() const override;

    std::vector<QPoint> m_points;
    QRgb m_crColour = 0xFF000000;
    int m_nWidth = 4;
};
