#pragma once

#include "editor/model/base_markup.h"

#include <QPoint>
#include <QRgb>

// A rounded rectangle outline dragged out with the box tool. The corners stay as dragged
// (not normalised); the box is invisible until the first mouse move of its drag.
class CBox : public CBaseMarkUp
{
public:
    bool Draw(QPainter& painter, int originX, int originY) override;
    QRect Bounds() const override;
    QRegion Pixels() const override;

    // Corner radius of a box of that height: a fifth of it, truncated, kept within 1 ... 7.
    static int CornerRadius(int height);

    QPoint m_ptStart;
    QPoint m_ptEnd;
    QRgb m_crColour = 0xFF000000;
    int m_nWidth = 4;
    bool m_bVisible = false;
};
