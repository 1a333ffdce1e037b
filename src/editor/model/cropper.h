#pragma once

#include "editor/model/base_markup.h"

#include <QPoint>
#include <QRect>
#include <QRgb>

// The crop rectangle of a picture. Its corners are kept as dragged (not normalised); when
// m_bActive is false the picture is not cropped and the corners mean nothing. It is not a
// markup of the list: a crop the user makes is an edit of its own, which Undo puts back as
// it was before (CPicture).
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
    // The thin dark line around the crop, which DrawShading draws last.
    void DrawFrame(QPainter& painter, int originX, int originY) const;

    // The shading of DrawShading laid over `count` opaque pixels of `source` into `target`,
    // exactly as the painter composes it, for pixels that start at (x, y) in the
    // coordinates the hatch is laid out in: one pass instead of a copy and a blend.
    static void ShadeSpan(const QRgb* source, QRgb* target, int count, int x, int y);

    QPoint m_ptStart;
    QPoint m_ptEnd;
    bool m_bActive = false;
};
