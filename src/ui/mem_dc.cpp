/*
 * Collects drawing in an image and copies it to the target from the destructor. The target painter
 * must still be active then, as only a reference to it is held.
 */
#include "ui/mem_dc.h"

// An empty rectangle still gets a 1 x 1 image, because a painter cannot begin on a null one; the
// destructor then draws nothing.
MemDC::MemDC(QPainter& target, const QRect& rect, bool copyIn)
    : m_target(target), m_rect(rect),
      m_image(rect.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied)
{
    m_image.fill(Qt::transparent);
    QPaintDevice* device = target.device();
    if (copyIn && device && device->devType() == QInternal::Image) {
        const auto* source = static_cast<const QImage*>(device);
        // The painter's transform maps the rectangle onto the device.
        const QRect onDevice = target.transform().mapRect(rect);
        QPainter copy(&m_image);
        copy.setCompositionMode(QPainter::CompositionMode_Source);
        copy.drawImage(QPoint(0, 0), *source, onDevice);
        m_bCopiedIn = true;
    }
    m_painter.begin(&m_image);
    // With the rectangle at (40, 20), a point drawn at (45, 25) lands at (5, 5) in the image.
    m_painter.translate(-rect.topLeft());
}

MemDC::~MemDC()
{
    m_painter.end();
    if (m_rect.isEmpty()) {
        return;
    }
    const QPainter::CompositionMode mode = m_target.compositionMode();
    // A copied-in surface already holds the target's pixels: it replaces them.
    m_target.setCompositionMode(m_bCopiedIn ? QPainter::CompositionMode_Source
                                            : QPainter::CompositionMode_SourceOver);
    m_target.drawImage(m_rect.topLeft(), m_image);
    m_target.setCompositionMode(mode);
}
