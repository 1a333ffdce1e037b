/*
 * Composes canvas rows straight into the 32-bit image behind a raster painter. Paint checks the
 * device, formats, transform and bounds first, and returns false before the first write if they do
 * not fit. It then walks each clipped row once as a shaded left piece, an inside piece and a
 * shaded right piece; the inside is copied, or goes through BlendSpan when there is a layer.
 * BlendSpan takes groups of eight pixels with AVX2 where the processor has it and finishes with
 * Over, so both ways must round alike.
 */
#include "editor/shaded_image_pass.h"

#include "editor/model/cropper.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace shaded_image_pass {

namespace {

// Each channel times a / 255, rounded as the painter rounds it.
inline QRgb ByteMul(QRgb pixel, quint32 a)
{
    // Two channels share one word: a product is at most 255 * 255 = 65025 and stays in its 16
    // bits. Channel 200 with a = 128 gives 25600, plus 100 plus 128 is 25828, and the shift by 8
    // leaves 100.
    quint32 t = (pixel & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    quint32 u = ((pixel >> 8) & 0xff00ff) * a;
    u = (u + ((u >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return t | u;
}

inline QRgb Over(QRgb top, QRgb under)
{
    if (top >= 0xff000000) {
        return top;
    }
    // A premultiplied channel is at most its alpha, so the sum cannot carry into the next channel:
    // 0x80400000 over 0xffffffff scales the lower pixel by 127 to 0x7f7f7f7f and gives 0xffbf7f7f.
    return top == 0 ? under : top + ByteMul(under, 255 - qAlpha(top));
}

#if defined(__x86_64__) && defined(__GNUC__)
#define QUORVEL_BLEND_AVX2 1
// Eight pixels at a time; a group of transparent layer pixels is a plain copy, and most of
// a layer is transparent.
__attribute__((target("avx2"))) int BlendAvx2(const QRgb* layer, const QRgb* under, QRgb* target,
                                              int count)
{
    const __m256i low = _mm256_set1_epi32(0x00ff00ff);
    const __m256i half = _mm256_set1_epi16(0x80);
    const __m256i full = _mm256_set1_epi16(255);
    int i = 0;
    // Whole groups only: of 20 pixels 16 are done and returned, and the caller blends the last 4.
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layer + i));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + i));
        if (_mm256_testz_si256(s, s)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + i), d);
            continue;
        }
        // 255 minus each pixel's alpha, in both 16-bit halves of its lane.
        __m256i keep = _mm256_srli_epi32(s, 24);
        keep = _mm256_sub_epi16(full, _mm256_or_si256(keep, _mm256_slli_epi32(keep, 16)));
        __m256i rb = _mm256_mullo_epi16(_mm256_and_si256(d, low), keep);
        __m256i ag = _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(d, 8), low), keep);
        rb = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(rb, _mm256_srli_epi16(rb, 8)), half), 8);
        ag = _mm256_andnot_si256(
            low, _mm256_add_epi16(_mm256_add_epi16(ag, _mm256_srli_epi16(ag, 8)), half));
        // Opaque pixels need no case of their own: keep is 0, both products round to 0 and the
        // layer's pixel stays.
        const __m256i out = _mm256_add_epi32(s, _mm256_or_si256(rb, ag));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + i), out);
    }
    return i;
}
#endif

} // namespace

void BlendSpan(const QRgb* layer, const QRgb* under, QRgb* target, int count)
{
    int i = 0;
#ifdef QUORVEL_BLEND_AVX2
    // Asked once. BlendAvx2 is compiled for AVX2 whatever the rest is built for, so it may run
    // only after this check.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        i = BlendAvx2(layer, under, target, count);
    }
#endif
    for (; i < count; ++i) {
        target[i] = Over(layer[i], under[i]);
    }
}

bool Paint(QPainter& painter, const QImage& image, const CCropper* cropper, QPoint scroll,
           const QRect& area, const QImage* layer)
{
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image ||
        image.format() != QImage::Format_RGB32) {
        return false;
    }
    auto* buffer = static_cast<QImage*>(engine->paintDevice());
    const QTransform transform = painter.deviceTransform();
    // On a shared image scanLine would make a copy, and the rows would land there instead of in
    // the painter's pixels. The area must lie in the scrolled image because the rows below are
    // read without further checks.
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
    if (layer && (shade || layer->format() != QImage::Format_ARGB32_Premultiplied ||
                  !layer->rect().translated(-scroll).contains(area))) {
        return false;
    }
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
                // The clamps keep from <= inFrom <= inTo <= to, even for a crop beside this piece.
                // For columns 0 to 99 (to = 100), a crop of 30 to 59 gives 30 and 60; a crop of
                // 120 to 150 gives 100 and 100, so all is shaded.
                inFrom = std::clamp(crop.left(), from, to);
                inTo = std::clamp(crop.right() + 1, inFrom, to);
            }
            const auto at = [&](int x) { return source + x + scroll.x(); };
            // Shifted so that canvas columns index the target as they do the source.
            QRgb* out = line + offset.x();
            if (inFrom > from) {
                CCropper::ShadeSpan(at(from), out + from, inFrom - from, from, y);
            }
            if (inTo > inFrom && layer) {
                const auto* over =
                    reinterpret_cast<const QRgb*>(layer->constScanLine(y + scroll.y())) +
                    scroll.x();
                BlendSpan(over + inFrom, at(inFrom), out + inFrom, inTo - inFrom);
            } else if (inTo > inFrom) {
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
