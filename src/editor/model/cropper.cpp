#include "editor/model/cropper.h"

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cstdlib>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// The hatch's two colours, premultiplied: half-transparent black lines, half-transparent
// white gaps.
constexpr QRgb kLine = 0x7D000000;
constexpr QRgb kGap = 0x7D7D7D7D;
// What is left of the pixel under the hatch: 255 minus the hatch's alpha.
constexpr quint32 kKeep = 255 - 0x7D;

// A diagonal cross hatch of 8 x 8 pixels.
constexpr QRgb HatchPixel(int x, int y)
{
    return (x == y || x + y == 7) ? kLine : kGap;
}

// A diagonal cross hatch whose every pixel is either the line colour or the gap colour, both
// half transparent (a pattern brush with a background would lay the one over the other).
QBrush HatchBrush()
{
    QImage tile(8, 8, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            tile.setPixel(x, y, HatchPixel(x, y));
        }
    }
    return QBrush(tile);
}

// Each channel times a / 255, rounded as the painter rounds it.
inline QRgb ByteMul(QRgb pixel, quint32 a)
{
    quint32 t = (pixel & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    quint32 u = ((pixel >> 8) & 0xff00ff) * a;
    u = (u + ((u >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return t | u;
}

} // namespace

QRect CCropper::GetNormalRect(int originX, int originY) const
{
    return QRect(std::min(m_ptStart.x(), m_ptEnd.x()) - originX,
                 std::min(m_ptStart.y(), m_ptEnd.y()) - originY,
                 std::abs(m_ptEnd.x() - m_ptStart.x()), std::abs(m_ptEnd.y() - m_ptStart.y()));
}

bool CCropper::Draw(QPainter& painter, int originX, int originY)
{
    DrawShading(painter, originX, originY, 10000, 10000);
    return true;
}

void CCropper::DrawShading(QPainter& painter, int originX, int originY, int w, int h) const
{
    if (!m_bActive) {
        return;
    }
    const QRect crop = GetNormalRect(originX, originY);
    const int L = crop.x(), T = crop.y(), R = L + crop.width(), B = T + crop.height();

    painter.save();
    painter.setPen(Qt::NoPen);
    static const QBrush hatch = HatchBrush();
    painter.setBrush(hatch);
    // Left, above, below, right. Each band ends at the extent, so a crop lying partly or
    // wholly outside the view still leaves every other pixel shaded exactly once.
    const QRect bands[] = {
        QRect(QPoint(0, 0), QPoint(L - 1, h - 1)),
        QRect(QPoint(std::max(L, 0), 0), QPoint(std::min(R, w) - 1, T - 1)),
        QRect(QPoint(std::max(L, 0), B), QPoint(std::min(R, w) - 1, h - 1)),
        QRect(QPoint(std::max(R, 0), 0), QPoint(w - 1, h - 1)),
    };
    for (const QRect& band : bands) {
        const QRect visible = band.intersected(QRect(0, 0, w, h));
        if (!visible.isEmpty()) {
            painter.drawRect(visible);
        }
    }
    painter.restore();
    DrawFrame(painter, originX, originY);
}

void CCropper::DrawFrame(QPainter& painter, int originX, int originY) const
{
    if (!m_bActive) {
        return;
    }
    // The frame lies on the crop's first and one-past-last rows and columns.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(kLine), 1));
    painter.drawRect(GetNormalRect(originX, originY));
    painter.restore();
}

namespace {

// Four pixels at a time, with the instructions every x86-64 has.
int ShadeSse2(const QRgb* source, QRgb* target, int count, const QRgb* hatch, int x)
{
    int i = 0;
#ifdef __SSE2__
    const __m128i keep = _mm_set1_epi16(kKeep);
    const __m128i half = _mm_set1_epi16(0x80);
    const __m128i opaque = _mm_set1_epi32(int(0xff000000));
    const __m128i zero = _mm_setzero_si128();
    const auto mul = [&](__m128i v) {
        v = _mm_mullo_epi16(v, keep);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), half), 8);
    };
    for (; i + 4 <= count; i += 4) {
        const __m128i s =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i)), opaque);
        const __m128i kept =
            _mm_packus_epi16(mul(_mm_unpacklo_epi8(s, zero)), mul(_mm_unpackhi_epi8(s, zero)));
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hatch + ((x + i) & 7)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_add_epi8(kept, h));
    }
#endif
    return i;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define QUORVEL_SHADE_AVX2 1
// Eight pixels at a time where the processor has AVX2: the span is bound by arithmetic,
// not by memory, so twice the width is nearly twice the speed.
__attribute__((target("avx2"))) int ShadeAvx2(const QRgb* source, QRgb* target, int count,
                                              const QRgb* hatch, int x)
{
    const __m256i keep = _mm256_set1_epi16(kKeep);
    const __m256i half = _mm256_set1_epi16(0x80);
    const __m256i opaque = _mm256_set1_epi32(int(0xff000000));
    const __m256i zero = _mm256_setzero_si256();
    const auto mul = [&](__m256i v) __attribute__((target("avx2")))
    {
        v = _mm256_mullo_epi16(v, keep);
        return _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_add_epi16(v, _mm256_srli_epi16(v, 8)), half), 8);
    };
    // Stored around the cache: a frame is far larger than the cache, and only the X server
    // reads it again. The stores want whole 32-byte lines, so the first pixels go singly.
    int i = 0;
    for (; i < count && (reinterpret_cast<quintptr>(target + i) & 31) != 0; ++i) {
        target[i] = hatch[(x + i) & 7] + ByteMul(source[i] | 0xff000000, kKeep);
    }
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i)), opaque);
        // Unpacking and packing stay within each half, so the pixels keep their order.
        const __m256i kept = _mm256_packus_epi16(mul(_mm256_unpacklo_epi8(s, zero)),
                                                 mul(_mm256_unpackhi_epi8(s, zero)));
        const __m256i h =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hatch + ((x + i) & 7)));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(target + i), _mm256_add_epi8(kept, h));
    }
    _mm_sfence();
    return i;
}
#endif

} // namespace

void CCropper::ShadeSpan(const QRgb* source, QRgb* target, int count, int x, int y)
{
    // The hatch's row, twice over, so a group of pixels from any phase is one load.
    QRgb row[16];
    for (int i = 0; i < 16; ++i) {
        row[i] = HatchPixel(i & 7, y & 7);
    }
    int i = 0;
#ifdef QUORVEL_SHADE_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        i = ShadeAvx2(source, target, count, row, x);
    }
#endif
    i += ShadeSse2(source + i, target + i, count - i, row, x + i);
    for (; i < count; ++i) {
        target[i] = row[(x + i) & 7] + ByteMul(source[i] | 0xff000000, kKeep);
    }
}
