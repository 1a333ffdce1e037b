#pragma once

#include "editor/model/markup_changes.h"

#include <QImage>
#include <QRect>
#include <QRegion>
#include <cstddef>
#include <vector>

class CBaseMarkUp;
class CPicture;

// The settled markups of a picture (all but the stroke being drawn) rendered once onto a
// transparent layer over the whole picture. A repaint then costs a copy of the image, the
// layer and the stroke in progress, however many markups there are, and scrolling needs
// no new rendering. New markups are added on top; where a drawn markup changes or goes,
// only its area is rendered again, from every markup that reaches into it, in order (an
// undo of one of the newest puts back what lay under it). The result is always the layer
// a rendering of all settled markups afresh would give, pixel for pixel.
class CMarkupLayer
{
public:
    // The layer brought up to date: `extent` from image point (0, 0) (the picture and
    // whatever of the view may lie beyond it); a null image (which draws nothing) while no
    // markup has settled.
    const QImage& Update(const CPicture& picture, const QSize& extent);
    // Renders every settled markup of `picture` afresh, in bands on several threads at once:
    // a picture opened again with many markups shows them in its first frame without
    // drawing them one after another. Then as Update.
    const QImage& Prime(const CPicture& picture, const QSize& extent);
    // Forget everything: the next Update renders afresh.
    void Invalidate();
    // Invalidate and give the layer's memory back (a full-screen layer is as large as the
    // capture itself).
    void Release();

private:
    // Renders `area` again from every settled markup that reaches into it.
    void RenderAgain(const CPicture& picture, const QRegion& area, std::size_t settled);
    // Draws markups [first, last) on top, keeping what lay under the newest of them.
    void DrawOnTop(const CPicture& picture, std::size_t first, std::size_t last);

    // What lay under a markup before it was drawn on top: undoing it puts that back.
    struct Under
    {
        std::size_t index; // the markup's place in the list
        QRect bounds;      // its bounds when it was drawn
        QImage pixels;     // the layer within them, before
    };

    const CPicture* m_pPicture = nullptr;
    unsigned long long m_nRevision = 0;
    std::size_t m_nDrawn = 0; // markups [0, m_nDrawn) of the picture are on the layer
    const CBaseMarkUp* m_pLastDrawn = nullptr;
    std::vector<CMarkupChanges::Change> m_changes; // kept to spare an allocation per update
    std::vector<Under> m_under;                    // oldest first
    std::size_t m_nUnderBytes = 0;
    QImage m_image;
};
