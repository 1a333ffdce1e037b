/*
 * Draws translucent stamps from images kept in one process-wide holder. Each stamp adds itself to
 * a shared count for its lifetime. Asking for bounds or drawing loads the image of its kind when
 * absent, and the count reaching zero empties the holder.
 */
#include "editor/model/stamp.h"

#include "ui/gdiplus_bitmap_resource.h"

#include <QPainter>
#include <array>

namespace {

// The images of every stamp of the process; the editor runs on one thread.
struct SharedStampImages
{
    std::array<CGdiPlusBitmapResource, 3> images;
    int live = 0;
};

SharedStampImages& Shared()
{
    static SharedStampImages shared;
    return shared;
}

int Slot(int kind)
{
    // Keeps the array index within 0 to 2: kind 7 gives slot 0, hence resource 135.
    return (kind == CStamp::Rejected || kind == CStamp::Tested) ? kind : CStamp::Approved;
}

} // namespace

CStamp::CStamp(QPoint centre, int kind) : m_ptCentre(centre), m_nKind(kind)
{
    ++Shared().live;
}

CStamp::~CStamp()
{
    SharedStampImages& shared = Shared();
    if (--shared.live == 0) {
        for (CGdiPlusBitmapResource& image : shared.images) {
            image.Empty();
        }
    }
}

int CStamp::ResourceId(int kind)
{
    static constexpr std::array<int, 3> ids{135, 136, 237};
    return ids[static_cast<size_t>(Slot(kind))];
}

int CStamp::LiveCount()
{
    return Shared().live;
}

bool CStamp::IsImageLoaded(int kind)
{
    return Shared().images[static_cast<size_t>(Slot(kind))].m_pBitmap != nullptr;
}

const QImage* CStamp::Image() const
{
    CGdiPlusBitmapResource& holder = Shared().images[static_cast<size_t>(Slot(m_nKind))];
    // Nothing records a failed load, so a later call tries again.
    if (!holder.m_pBitmap && !holder.Load(ResourceId(m_nKind))) {
        return nullptr;
    }
    return holder.m_pBitmap.get();
}

QRect CStamp::Bounds() const
{
    const QImage* image = Image();
    if (!image) {
        return QRect();
    }
    // Halves round down: a 101-pixel-wide image centred at x = 200 covers 150 to 250. Draw must
    // use the same division, or repaints would miss its edge.
    return QRect(QPoint(m_ptCentre.x() - image->width() / 2, m_ptCentre.y() - image->height() / 2),
                 image->size());
}

bool CStamp::Draw(QPainter& painter, int originX, int originY)
{
    const QImage* loaded = Image();
    if (!loaded) {
        return false;
    }
    const QImage& image = *loaded;
    const QPoint topLeft(m_ptCentre.x() - image.width() / 2 - originX,
                         m_ptCentre.y() - image.height() / 2 - originY);
    // Without the restore, the half opacity would carry over to whatever is painted next.
    painter.save();
    painter.setOpacity(0.5);
    painter.drawImage(topLeft, image);
    painter.restore();
    return true;
}
