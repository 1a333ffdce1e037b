#include "editor/shaded_image_pass.h"

#include "editor/model/cropper.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cstring>

namespace shaded_image_pass {

bool Paint(QPainter& painter, const QImage& image, const CCropper* cropper, QPoint scroll,
           const QRect& area)
{
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image ||
        image.format() != QImage::Format_RGB32) {
        return false;
    }
    auto* buffer = static_cast<QImage*>(engine->paintDevice());
    const QTransform transform = painter.deviceTransform();
    if ((buffer->format() != QImage::Format_RGB32 &&
         buffer->format() != QImage::Format_ARGB32_Premultiplied) ||
        !buffer->isDetached() || transform.type() > QTransform::TxTranslate ||
        !image.rect().translated(-scroll).contains(area)) {
        return false;
    }
    const QPoint offset(qRound(transform.dx()), qRound(transform.dy()));
    // Only where the painter may paint: the canvas's children keep their pixels.
    QRegion target = QRegion(area.translated(offset)).intersected(QRegion(buffer->rect()));
    if (!engine->systemClip().isEmpty()) {
        target = target.intersected(engine->systemClip());
    }
    const bool shade = cropper && cropper->m_bActive;
    const QRect crop = shade ? cropper->GetNormalRect(scroll.x(), scroll.y()) : QRect();
    for (const QRect& r : target) {
        for (int row = r.top(); row <= r.bottom(); ++row) {
            const int y = row - offset.y(); // in the canvas, where the hatch is laid out
            const QRgb* source = reinterpret_cast<const QRgb*>(image.constScanLine(y + scroll.y()));
            QRgb* line = reinterpret_cast<QRgb*>(buffer->scanLine(row));
            const int from = r.left() - offset.x(), to = r.right() + 1 - offset.x();
            int inFrom = to, inTo = to; // the part inside the crop
            if (!shade) {
                inFrom = from;
            } else if (y >= crop.top() && y <= crop.bottom()) {
                inFrom = std::clamp(crop.left(), from, to);
                inTo = std::clamp(crop.right() + 1, inFrom, to);
            }
            const auto at = [&](int x) { return source + x + scroll.x(); };
            QRgb* out = line + offset.x();
            if (inFrom > from) {
                CCropper::ShadeSpan(at(from), out + from, inFrom - from, from, y);
            }
            if (inTo > inFrom) {
                std::memcpy(out + inFrom, at(inFrom), size_t(inTo - inFrom) * sizeof(QRgb));
            }
            if (to > inTo) {
                CCropper::ShadeSpan(at(inTo), out + inTo, to - inTo, inTo, y);
            }
        }
    }
    return true;
}

} // namespace shaded_image_pass
