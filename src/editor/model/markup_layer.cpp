/*
 * Keeps an image of the settled markups between repaints. Update drops it when nothing has
 * settled, clears it when it no longer matches the picture, and then draws just the markups still
 * missing.
 */
#include "editor/model/markup_layer.h"

#include "editor/model/picture.h"

#include <QPainter>

const QImage& CMarkupLayer::Update(const CPicture& picture, int w, int h, int sx, int sy)
{
    const QRect view(sx, sy, w, h);
    const size_t settled = picture.SettledCount();
    if (settled == 0) {
        // A fresh capture has nothing to lay over it: its first frame needs no full-size
        // transparent layer allocated and cleared.
        Release();
        return m_image;
    }
    // The count is tested before it serves as an index. m_pLastDrawn is only compared, never
    // followed, since its markup may be gone.
    const bool stillValid =
        m_pPicture == &picture && m_view == view && m_nRevision == picture.m_nRevision &&
        m_nDrawn <= settled &&
        (m_nDrawn == 0 || picture.m_markups[m_nDrawn - 1].get() == m_pLastDrawn);
    if (!stillValid) {
        if (m_image.size() != view.size()) {
            m_image = QImage(view.size(), QImage::Format_ARGB32_Premultiplied);
        }
        // Needed for a new image too, whose pixels start uninitialised.
        m_image.fill(Qt::transparent);
        m_pPicture = &picture;
        m_view = view;
        m_nRevision = picture.m_nRevision;
        m_nDrawn = 0;
    }
    if (m_nDrawn < settled) {
        QPainter g(&m_image);
        g.setRenderHint(QPainter::Antialiasing);
        // With 3 drawn and 5 settled, this adds indexes 3 and 4.
        picture.DrawMarkups(g, sx, sy, m_nDrawn, settled);
        m_nDrawn = settled;
        m_pLastDrawn = picture.m_markups[settled - 1].get();
    }
    return m_image;
}

void CMarkupLayer::Invalidate()
{
    m_pPicture = nullptr;
    m_nDrawn = 0;
    m_pLastDrawn = nullptr;
}

void CMarkupLayer::Release()
{
    Invalidate();
    m_image = QImage();
}
