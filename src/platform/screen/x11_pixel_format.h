#pragma once

#include <QtGlobal>
#include <cstdint>
#include <vector>

// How an X server lays out the pixels of a TrueColor screen (bits per pixel, row padding,
// byte order, channel masks), and the conversion of such rows into the picture's opaque
// 32-bit pixels (0xffRRGGBB in this machine's byte order). Knows nothing of xcb, so it can
// be checked on formats no test server offers (another byte order, packed 24 bits).
class X11PixelFormat
{
public:
    // A format of which nothing can be converted.
    X11PixelFormat() = default;
    // `msbFirst`: the server's image byte order is most significant byte first. Masks must
    // be contiguous runs of 1 to 16 bits; anything else makes an unusable format.
    X11PixelFormat(int bitsPerPixel, int scanlinePad, bool msbFirst, std::uint32_t redMask,
                   std::uint32_t greenMask, std::uint32_t blueMask);

    bool IsUsable() const { return m_bitsPerPixel != 0; }
    // 32 bits per pixel with 8-bit channels at the picture's places, in our byte order:
    // only the top byte, which the server leaves undefined, needs setting.
    bool IsNative() const { return m_native; }
    int BitsPerPixel() const { return m_bitsPerPixel; }
    // The length of a row of `width` pixels in an image the server sends.
    qsizetype BytesPerLine(int width) const;

    // Converts `rows` rows of `width` server pixels into opaque 32-bit pixels. The source
    // and destination may be the same memory only for a native format.
    void ConvertRows(const uchar* source, qsizetype sourceBytesPerLine, uchar* destination,
                     qsizetype destinationBytesPerLine, int width, int rows) const;

private:
    struct Channel
    {
        int shift = 0;
        int bits = 0;
        std::vector<std::uint32_t> value; // channel value -> its 8 bits at their place
    };

    std::uint32_t ReadPixel(const uchar* p) const;
    std::uint32_t Convert(std::uint32_t pixel) const;

    int m_bitsPerPixel = 0;
    int m_scanlinePad = 32;
    bool m_msbFirst = false;
    bool m_native = false;
    Channel m_channels[3];                // red, green, blue
    std::vector<std::uint32_t> m_byPixel; // every pixel value of a format of 16 bits or less
};
