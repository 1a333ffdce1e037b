#include "editor/model/markup_layer.h"

#include "editor/model/base_markup.h"
#include "editor/model/picture.h"
#include "editor/model/stamp.h"

#include <QPainter>
#include <QRegion>
#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Qt's blending walks a span singly up to an aligned address, then several pixels at a
// time, then singly again. An area rendered again starts and ends on that alignment (16
// pixels, 64 bytes, on rows that start aligned too), so every pixel in it takes the same
// way through the blending as when the whole layer was drawn, whatever the two ways round.
constexpr int kAlign = 16;

QImage AlignedLayer(const QSize& size)
{
    const int width = (size.width() + kAlign - 1) / kAlign * kAlign;
    const size_t bytesPerLine = size_t(width) * 4;
    void* data = std::aligned_alloc(kAlign * 4, bytesPerLine * size_t(std::max(size.height(), 1)));
    if (!data) {
        return QImage();
    }
    return QImage(static_cast<uchar*>(data), size.width(), size.height(), qsizetype(bytesPerLine),
                  QImage::Format_ARGB32_Premultiplied, std::free, data);
}

// What is kept of the layer under the newest markups, for their undo: most undos follow
// the markup just drawn, and a few megabytes spare rendering again from every markup
// around it.
constexpr size_t kUnderMarkups = 16;
constexpr size_t kUnderBytes = 8 << 20;

// Past this many rectangles, the one around them all is rendered again: each costs a test
// of every markup near it.
constexpr int kMostAreas = 256;

} // namespace

const QImage& CMarkupLayer::Update(const CPicture& picture, const QSize& extent)
{
    const size_t settled = picture.SettledCount();
    if (settled == 0) {
        // A fresh capture has nothing to lay over it: its first frame needs no full-size
        // transparent layer allocated and cleared.
        Release();
        return m_image;
    }
    bool valid = m_pPicture == &picture && m_image.size() == extent &&
                 picture.m_changes.Since(m_nRevision, m_changes);
    QRegion again;
    if (valid) {
        // Markups removed from below the drawn ones leave the drawn ones fewer.
        bool lastKept = true;
        for (const CMarkupChanges::Change& change : m_changes) {
            // The newest drawn markup undone: what lay under it goes back.
            if (change.removed >= 0 && size_t(change.removed) + 1 == m_nDrawn && !m_under.empty() &&
                m_under.back().index == size_t(change.removed) &&
                m_under.back().bounds == change.area) {
                const Under& under = m_under.back();
                const QRect area = under.bounds.intersected(m_image.rect());
                for (int y = 0; y < area.height(); ++y) {
                    std::memcpy(m_image.scanLine(area.y() + y) + size_t(area.x()) * 4,
                                under.pixels.constScanLine(y), size_t(area.width()) * 4);
                }
                m_nUnderBytes -= size_t(under.pixels.sizeInBytes());
                m_under.pop_back();
                --m_nDrawn;
                lastKept = false;
                continue;
            }
            again += change.pixels;
            if (change.removed >= 0 && size_t(change.removed) < m_nDrawn) {
                lastKept = lastKept && size_t(change.removed) + 1 < m_nDrawn;
                --m_nDrawn;
            }
        }
        // What the layer holds must still be the beginning of the list.
        valid = m_nDrawn <= settled && (m_nDrawn == 0 || !lastKept ||
                                        picture.m_markups[m_nDrawn - 1].get() == m_pLastDrawn);
    }
    if (!valid) {
        if (m_image.size() != extent) {
            m_image = AlignedLayer(extent);
            if (m_image.isNull()) {
                Invalidate();
                return m_image; // out of memory: the canvas shows the image alone
            }
        }
        m_image.fill(Qt::transparent);
        m_pPicture = &picture;
        m_nDrawn = 0;
        again = QRegion();
        m_under.clear();
        m_nUnderBytes = 0;
    }
    m_nRevision = picture.m_changes.Revision();
    if (m_nDrawn < settled) {
        // New markups go on top everywhere; where an area is rendered again below, they
        // are drawn afresh with the others.
        DrawOnTop(picture, m_nDrawn, settled);
    }
    m_nDrawn = settled;
    m_pLastDrawn = picture.m_markups[settled - 1].get();
    again = again.intersected(QRegion(m_image.rect()));
    if (!again.isEmpty()) {
        // What was kept under the markups may lie in the areas rendered again.
        m_under.clear();
        m_nUnderBytes = 0;
    }
    if (!again.isEmpty()) {
        RenderAgain(picture, again, settled);
    }
    return m_image;
}

void CMarkupLayer::DrawOnTop(const CPicture& picture, size_t first, size_t last)
{
    const size_t keepFrom = last > kUnderMarkups ? std::max(first, last - kUnderMarkups) : first;
    QPainter g(&m_image);
    g.setRenderHint(QPainter::Antialiasing);
    picture.DrawMarkups(g, 0, 0, first, keepFrom);
    for (size_t i = keepFrom; i < last; ++i) {
        CBaseMarkUp& markup = *picture.m_markups[i];
        const QRect bounds = markup.Bounds();
        const QRect area = bounds.intersected(m_image.rect());
        const size_t bytes = size_t(area.width()) * size_t(area.height()) * 4;
        if (bytes <= kUnderBytes) {
            m_under.push_back(Under{i, bounds, m_image.copy(area)});
            m_nUnderBytes += size_t(m_under.back().pixels.sizeInBytes());
            while (m_under.size() > kUnderMarkups || m_nUnderBytes > kUnderBytes) {
                m_nUnderBytes -= size_t(m_under.front().pixels.sizeInBytes());
                m_under.erase(m_under.begin());
            }
        } else {
            m_under.clear(); // an undo must not skip over this one
            m_nUnderBytes = 0;
        }
        markup.Draw(g, 0, 0);
    }
}

void CMarkupLayer::RenderAgain(const CPicture& picture, const QRegion& changed, size_t settled)
{
    QRegion area;
    for (const QRect& r : changed) {
        const int left = r.left() / kAlign * kAlign;
        const int right = std::min((r.right() + kAlign) / kAlign * kAlign, m_image.width());
        area += QRect(QPoint(left, r.top()), QPoint(right - 1, r.bottom()));
    }
    if (area.rectCount() > kMostAreas) {
        area = QRegion(area.boundingRect());
    }
    const QRect around = area.boundingRect();
    QPainter g(&m_image);
    g.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : area) {
        g.fillRect(r, Qt::transparent);
    }
    g.setCompositionMode(QPainter::CompositionMode_SourceOver);
    g.setRenderHint(QPainter::Antialiasing);
    g.setClipRegion(area);
    // Drawn as a whole rendering draws them, cut at the area: the same pixels there.
    for (size_t i = 0; i < settled; ++i) {
        CBaseMarkUp& markup = *picture.m_markups[i];
        const QRect bounds = markup.Bounds();
        if (!bounds.intersects(around)) {
            continue;
        }
        for (const QRect& r : area) {
            if (bounds.intersects(r) && markup.Reaches(r)) {
                markup.Draw(g, 0, 0);
                break;
            }
        }
    }
}

const QImage& CMarkupLayer::Prime(const CPicture& picture, const QSize& extent)
{
    const size_t settled = picture.SettledCount();
    Invalidate();
    if (settled == 0) {
        return Update(picture, extent);
    }
    if (m_image.size() != extent) {
        m_image = AlignedLayer(extent);
        if (m_image.isNull()) {
            return m_image;
        }
    }
    m_image.fill(Qt::transparent);
    // The stamps share images that the first one drawn loads: they are drawn by one thread.
    bool stamps = false;
    for (size_t i = 0; i < settled && !stamps; ++i) {
        stamps = dynamic_cast<const CStamp*>(picture.m_markups[i].get()) != nullptr;
    }
    QThreadPool* pool = QThreadPool::globalInstance();
    const int bands = stamps ? 1 : std::clamp(pool->maxThreadCount(), 1, 8);
    const int rows = (m_image.height() + bands - 1) / bands;
    // Each band is an image of its own over the layer's rows: every row starts at the same
    // address as in the whole layer, and a band's painter is moved by whole pixels only, so
    // the markups land on the same pixels as in one rendering of the whole.
    auto drawBand = [&](int top) {
        const int height = std::min(rows, m_image.height() - top);
        QImage band(m_image.scanLine(top), m_image.width(), height, m_image.bytesPerLine(),
                    QImage::Format_ARGB32_Premultiplied);
        const QRect area(0, top, m_image.width(), height);
        QPainter g(&band);
        g.setRenderHint(QPainter::Antialiasing);
        g.translate(0, -top);
        for (size_t i = 0; i < settled; ++i) {
            CBaseMarkUp& markup = *picture.m_markups[i];
            if (markup.Bounds().intersects(area) && markup.Reaches(area)) {
                markup.Draw(g, 0, 0);
            }
        }
    };
    // The bands run on the global thread pool: the painter's own large fills, which share
    // out their rows among that pool's threads from any other thread, are then done in
    // place by the band's thread instead of all the bands waiting on the pool at once.
    QSemaphore done;
    int started = 0;
    for (int b = 0; b < bands && b * rows < m_image.height(); ++b, ++started) {
        pool->start([&drawBand, &done, b, rows] {
            drawBand(b * rows);
            done.release();
        });
    }
    done.acquire(started);
    m_pPicture = &picture;
    m_nRevision = picture.m_changes.Revision();
    m_nDrawn = settled;
    m_pLastDrawn = picture.m_markups[settled - 1].get();
    return m_image;
}

void CMarkupLayer::Invalidate()
{
    m_under.clear();
    m_nUnderBytes = 0;
    m_pPicture = nullptr;
    m_nDrawn = 0;
    m_pLastDrawn = nullptr;
}

void CMarkupLayer::Release()
{
    Invalidate();
    m_image = QImage();
}
