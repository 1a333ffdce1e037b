#pragma once

#include "editor/model/base_markup.h"

#include <QPoint>
#include <QRect>

// The crop rectangle of a picture. Its corners are kept as dragged (not normalised); when
// m_bActive is false the picture is not cropped and the corners mean nothing. It is not a
// markup of the list: undo never touches it.
class CCropper : public CBaseMarkUp
{
public:
    // Draws the shading for a very large extent.
    bool Draw(QPainter& painter, int originX, int originY) override;

    // The normalised rectangle relative to the origin (x, y, width, height).
    QRect GetNormalRect(int originX, int originY) const;
    QRect GetRect() const { return GetNormalRect(0, 0); }

    // Covers everything of the extent (w, h) outside the crop with a translucent
    // cross-hatch and frames the crop with a thin dark line.
    void DrawShading(QPainter& painter, int originX, int originY, int w, int h) const;

    QPoint m_ptStart;
    QPoint m_ptEnd;
    bool m_bActive = false;
};
