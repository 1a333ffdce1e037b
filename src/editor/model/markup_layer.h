#pragma once

#include <QImage>
#include <QRect>
#include <cstddef>

class CBaseMarkUp;
class CPicture;

// The settled markups of a picture (all but the stroke being drawn) rendered once, for one
// view, onto a transparent layer. A repaint then costs a copy of the image, the layer and
// the stroke in progress, however many markups there are. The layer is re-rendered when the
// view moves or a drawn markup changes or goes; new markups are added on top.
class CMarkupLayer
{
public:
    // The layer for the w x h view from image point (sx, sy), brought up to date; a null
    // image (which draws nothing) while no markup has settled.
    const QImage& Update(const CPicture& picture, int w, int h, int sx, int sy);
    // Forget everything: the next Update renders afresh.
    void Invalidate();
    // Invalidate and give the layer's memory back (a full-screen layer is as large as the
    // capture itself).
    void Release();

private:
    const CPicture* m_pPicture = nullptr;
    QRect m_view;
    unsigned long long m_nRevision = 0;
    size_t m_nDrawn = 0;
    const CBaseMarkUp* m_pLastDrawn = nullptr;
    QImage m_image;
};
