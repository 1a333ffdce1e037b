/*
 * Turns rows of server pixels into opaque 32-bit pixels, doing the costly work once, when the
 * format is built. The constructor checks the layout, fills one table per colour channel and, for
 * pixels of 16 bits or less, a further table indexed by the whole pixel. It records the pixel size
 * only after the masks pass, which is how a rejected layout stays unusable and makes ConvertRows
 * do nothing. ConvertRows then takes the cheapest route: a plain copy with the top byte set, a
 * table lookup per pixel, or a per-channel conversion.
 */
#include "platform/screen/x11_pixel_format.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint32_t kOpaque = 0xff000000u;

// A channel value of `bits` bits as 8 bits: wider channels keep their top 8 bits, narrower
// ones repeat their bits, so that full intensity stays 255 (5-bit 31 -> 255, not 248).
std::uint32_t To8Bits(std::uint32_t value, int bits)
{
    if (bits >= 8) {
        return value >> (bits - 8);
    }
    // The bits are repeated until at least 8 are there and the surplus is cut from the low end.
    // The 5-bit value 17 becomes 17 * 32 + 17 = 561 with 10 bits filled, and 561 >> 2 gives 140.
    // `bits` must be at least 1, or the loop would never end; the constructor rejects empty masks
    // before it calls this.
    std::uint32_t out = 0;
    int filled = 0;
    while (filled < 8) {
        out = (out << bits) | value;
        filled += bits;
    }
    return out >> (filled - 8);
}

// dst[i] = src[i] | kOpaque. Into memory of its own the result goes around the cache:
// a frame is far larger than the cache, and nothing reads it again until it is shown.
void CopyOpaque(const std::uint32_t* src, std::uint32_t* dst, size_t count)
{
    size_t i = 0;
#if defined(__SSE2__)
    if (src != dst) {
        // The streaming store faults on an address that is not 16-byte aligned, so up to three
        // pixels of an ordinary pixel buffer are written singly first. The source needs no such
        // care because it is loaded unaligned.
        while (i < count && (reinterpret_cast<quintptr>(dst + i) & 15) != 0) {
            dst[i] = src[i] | kOpaque;
            ++i;
        }
        const __m128i opaque = _mm_set1_epi32(int(kOpaque));
        for (; i + 4 <= count; i += 4) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(pixels, opaque));
        }
        // Streaming stores are weakly ordered; the fence puts them ahead of whatever this thread
        // stores next, such as a flag that hands the picture to another thread.
        _mm_sfence();
    }
#endif
    // Takes the last pixels that do not fill a group of four, and the whole run when converting in
    // place or without SSE2.
    for (; i < count; ++i) {
        dst[i] = src[i] | kOpaque;
    }
}

} // namespace

X11PixelFormat::X11PixelFormat(int bitsPerPixel, int scanlinePad, bool msbFirst,
                               std::uint32_t redMask, std::uint32_t greenMask,
                               std::uint32_t blueMask)
{
    const bool knownSize =
        bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 24 || bitsPerPixel == 32;
    if (!knownSize || scanlinePad <= 0 || scanlinePad % 8 != 0) {
        return;
    }
    const std::uint32_t masks[3] = {redMask, greenMask, blueMask};
    for (int c = 0; c < 3; ++c) {
        const std::uint32_t mask = masks[c];
        if (mask == 0) {
            return;
        }
        Channel& channel = m_channels[c];
        // For the mask 0xf800 the shift is 11 and the size 5, and 0xf800 >> 11 is 31, equal to (1
        // << 5) - 1. A mask with a hole fails that comparison. The size limit is tested first,
        // which also keeps the shift of 1u below 32.
        channel.shift = std::countr_zero(mask);
        channel.bits = std::popcount(mask);
        // Contiguous, within the pixel, and a size a lookup table can hold.
        if (channel.bits > 16 || (mask >> channel.shift) != (1u << channel.bits) - 1 ||
            channel.shift + channel.bits > bitsPerPixel) {
            return;
        }
        channel.value.resize(size_t(1) << channel.bits);
        for (std::uint32_t v = 0; v < channel.value.size(); ++v) {
            // Puts red at bit 16, green at bit 8 and blue at bit 0, so the order of `masks`
            // matters. Convert can then combine the entries without shifting them.
            channel.value[v] = To8Bits(v, channel.bits) << (16 - 8 * c);
        }
    }
    // Must stay behind the mask checks: an early return may leave some channel tables filled, but
    // the zero size still marks the format unusable.
    m_bitsPerPixel = bitsPerPixel;
    m_scanlinePad = scanlinePad;
    m_msbFirst = msbFirst;
    const bool ourOrder = msbFirst == (Q_BYTE_ORDER == Q_BIG_ENDIAN);
    m_native = bitsPerPixel == 32 && ourOrder && redMask == 0xff0000u && greenMask == 0xff00u &&
               blueMask == 0xffu;
    // At most 65536 entries. Convert reads the channel tables, so they have to be complete by now.
    if (bitsPerPixel <= 16) {
        m_byPixel.resize(size_t(1) << bitsPerPixel);
        for (std::uint32_t pixel = 0; pixel < m_byPixel.size(); ++pixel) {
            m_byPixel[pixel] = Convert(pixel);
        }
    }
}

qsizetype X11PixelFormat::BytesPerLine(int width) const
{
    // Rounds up to the server's padding unit: 5 pixels of 24 bits are 120 bits, which a pad of 32
    // makes 128, or 16 bytes. Widening before the multiplication keeps large widths from
    // overflowing an int.
    const qsizetype bits = qsizetype(width) * m_bitsPerPixel;
    return (bits + m_scanlinePad - 1) / m_scanlinePad * m_scanlinePad / 8;
}

std::uint32_t X11PixelFormat::Convert(std::uint32_t pixel) const
{
    std::uint32_t out = kOpaque;
    for (const Channel& channel : m_channels) {
        out |= channel.value[(pixel >> channel.shift) & ((1u << channel.bits) - 1)];
    }
    return out;
}

std::uint32_t X11PixelFormat::ReadPixel(const uchar* p) const
{
    const int bytes = m_bitsPerPixel / 8;
    std::uint32_t pixel = 0;
    for (int i = 0; i < bytes; ++i) {
        // Walks from the most significant byte down: the bytes 0x12 0x34 read as 0x1234 from an
        // MSB-first server and as 0x3412 otherwise.
        const int at = m_msbFirst ? i : bytes - 1 - i;
        pixel = (pixel << 8) | p[at];
    }
    return pixel;
}

void X11PixelFormat::ConvertRows(const uchar* source, qsizetype sourceBytesPerLine,
                                 uchar* destination, qsizetype destinationBytesPerLine, int width,
                                 int rows) const
{
    if (!IsUsable() || width <= 0 || rows <= 0) {
        return;
    }
    if (m_native) {
        const qsizetype rowBytes = qsizetype(width) * 4;
        // Rows without padding on either side form one run, which needs a single alignment step
        // and fence. Otherwise each row is copied alone, so padding in the destination is left
        // untouched.
        if (sourceBytesPerLine == rowBytes && destinationBytesPerLine == rowBytes) {
            CopyOpaque(reinterpret_cast<const std::uint32_t*>(source),
                       reinterpret_cast<std::uint32_t*>(destination), size_t(width) * size_t(rows));
            return;
        }
        for (int y = 0; y < rows; ++y) {
            CopyOpaque(reinterpret_cast<const std::uint32_t*>(source + y * sourceBytesPerLine),
                       reinterpret_cast<std::uint32_t*>(destination + y * destinationBytesPerLine),
                       size_t(width));
        }
        return;
    }
    const int bytes = m_bitsPerPixel / 8;
    const bool ourOrder = m_msbFirst == (Q_BYTE_ORDER == Q_BIG_ENDIAN);
    for (int y = 0; y < rows; ++y) {
        const uchar* in = source + y * sourceBytesPerLine;
        auto* out = reinterpret_cast<std::uint32_t*>(destination + y * destinationBytesPerLine);
        if (bytes == 2 && ourOrder) {
            for (int x = 0; x < width; ++x) {
                std::uint16_t pixel;
                // Copying the bytes out avoids assuming that the source row is aligned for a
                // 16-bit read.
                std::memcpy(&pixel, in + 2 * x, 2);
                out[x] = m_byPixel[pixel];
            }
        } else if (bytes == 4 && ourOrder) {
            for (int x = 0; x < width; ++x) {
                std::uint32_t pixel;
                std::memcpy(&pixel, in + 4 * x, 4);
                out[x] = Convert(pixel);
            }
        } else if (!m_byPixel.empty()) {
            // Reached by 8-bit pixels and by 16-bit ones in the other byte order.
            for (int x = 0; x < width; ++x) {
                out[x] = m_byPixel[ReadPixel(in + bytes * x)];
            }
        } else {
            // Left for packed 24-bit pixels and 32-bit ones in the other byte order, whose values
            // are too many for a whole-pixel table.
            for (int x = 0; x < width; ++x) {
                out[x] = Convert(ReadPixel(in + bytes * x));
            }
        }
    }
}
