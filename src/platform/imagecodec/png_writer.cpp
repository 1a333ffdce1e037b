#include "platform/imagecodec/png_writer.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <png.h>
#include <sched.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>
#include <zlib.h>

namespace imagecodec {

namespace {

// Below this many rows per band the cost of a thread and of a band's cold start (an empty
// window) outweighs what it saves.
constexpr int kMinRowsPerBand = 32;

// Runs fn(0) .. fn(count - 1), each on a thread of its own except the first, which runs on
// the calling thread. Bands whose thread cannot be started run on the calling thread too.
void RunBands(int count, const std::function<void(int)>& fn)
{
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(count > 0 ? count - 1 : 0));
    int started = 1;
    try {
        for (; started < count; ++started) {
            threads.emplace_back(fn, started);
        }
    } catch (const std::system_error&) {
        // Out of threads: what is left is done here.
    }
    if (count > 0) {
        fn(0);
    }
    for (int band = started; band < count; ++band) {
        fn(band);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

bool IsOpaque(const QImage& image, int bands)
{
    if (!image.hasAlphaChannel()) {
        return true;
    }
    std::atomic<bool> opaque{true};
    const int h = image.height();
    RunBands(bands, [&](int band) {
        const int first = h * band / bands;
        const int last = h * (band + 1) / bands;
        for (int y = first; y < last && opaque.load(std::memory_order_relaxed); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            QRgb all = 0xFF000000u;
            for (int x = 0; x < image.width(); ++x) {
                all &= row[x];
            }
            if (qAlpha(all) != 0xFF) {
                opaque = false;
            }
        }
    });
    return opaque;
}

// One row of 32-bit pixels (not premultiplied) as the PNG's samples: RGB or RGBA.
void ConvertRow(const QRgb* in, int width, bool rgba, std::uint8_t* out)
{
    if (!rgba) {
        for (int x = 0; x < width; ++x) {
            const QRgb p = in[x];
            out[0] = static_cast<std::uint8_t>(p >> 16);
            out[1] = static_cast<std::uint8_t>(p >> 8);
            out[2] = static_cast<std::uint8_t>(p);
            out += 3;
        }
        return;
    }
    for (int x = 0; x < width; ++x) {
        const QRgb p = in[x];
        out[0] = static_cast<std::uint8_t>(p >> 16);
        out[1] = static_cast<std::uint8_t>(p >> 8);
        out[2] = static_cast<std::uint8_t>(p);
        out[3] = static_cast<std::uint8_t>(p >> 24);
        out += 4;
    }
}

// The rows of a band as 32-bit pixels without premultiplication. Translucent premultiplied
// rows go through Qt's own conversion, a few at a time, so that the file holds exactly the
// colours Qt's writer and reader would make of them.
class RowSource
{
public:
    RowSource(const QImage& image, bool unpremultiply)
        : m_image(image), m_unpremultiply(unpremultiply)
    {
    }

    const QRgb* Row(int y)
    {
        if (!m_unpremultiply) {
            return reinterpret_cast<const QRgb*>(m_image.constScanLine(y));
        }
        if (m_strip.isNull() || y < m_first || y >= m_first + m_strip.height()) {
            m_first = y;
            const int rows = std::min(kStripRows, m_image.height() - y);
            const QImage view(m_image.constScanLine(y), m_image.width(), rows,
                              m_image.bytesPerLine(), m_image.format());
            m_strip = view.convertToFormat(QImage::Format_ARGB32);
        }
        return reinterpret_cast<const QRgb*>(m_strip.constScanLine(y - m_first));
    }

private:
    static constexpr int kStripRows = 16;
    const QImage& m_image;
    bool m_unpremultiply;
    QImage m_strip;
    int m_first = 0;
};

// The Paeth predictor of the byte whose left, upper and upper-left neighbours are a, b, c.
inline int Paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    const int ab = pb < pa ? b : a;
    const int pab = pb < pa ? pb : pa;
    return pc < pab ? c : ab;
}

// Writes the filter byte and the filtered samples of `cur` (whose row above is `prev`).
void FilterRow(PngFilter filter, const std::uint8_t* cur, const std::uint8_t* prev,
               std::size_t length, std::size_t bpp, std::uint8_t* out)
{
    if (filter == PngFilter::Adaptive) {
        filter = PngFilter::Paeth; // never given: rows are given the filter chosen for them
    }
    out[0] = static_cast<std::uint8_t>(filter);
    std::uint8_t* f = out + 1;
    switch (filter) {
    case PngFilter::None:
        std::memcpy(f, cur, length);
        break;
    case PngFilter::Sub:
        std::memcpy(f, cur, bpp);
        for (std::size_t i = bpp; i < length; ++i) {
            f[i] = static_cast<std::uint8_t>(cur[i] - cur[i - bpp]);
        }
        break;
    case PngFilter::Up:
        for (std::size_t i = 0; i < length; ++i) {
            f[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
        }
        break;
    case PngFilter::Average:
        for (std::size_t i = 0; i < bpp; ++i) {
            f[i] = static_cast<std::uint8_t>(cur[i] - (prev[i] >> 1));
        }
        for (std::size_t i = bpp; i < length; ++i) {
            f[i] = static_cast<std::uint8_t>(cur[i] - ((cur[i - bpp] + prev[i]) >> 1));
        }
        break;
    case PngFilter::Adaptive:
    case PngFilter::Paeth:
        for (std::size_t i = 0; i < bpp; ++i) {
            f[i] = static_cast<std::uint8_t>(cur[i] - Paeth(0, prev[i], 0));
        }
        for (std::size_t i = bpp; i < length; ++i) {
            f[i] = static_cast<std::uint8_t>(cur[i] - Paeth(cur[i - bpp], prev[i], prev[i - bpp]));
        }
        break;
    }
}

// How a row is told drawn (fills, lines, text on a background) from photographic: a drawn
// row's pixels mostly repeat their left neighbour, and where they differ they mostly differ
// by more than a few levels. A smooth sky repeats pixels often too, but its neighbours
// that differ mostly differ by a level or two. Shares are in 1/256 of the row; chosen with
// bench_image_encoder (see bench/README.md).
constexpr int kDrawnShare = 192; // this many repeats: drawn, whatever the rest
constexpr int kMixedShare = 96;  // this many repeats: drawn unless smooth steps are common
constexpr int kSmoothShare = 32; // steps of kSmoothStep levels or less that make it a photo
constexpr int kSmoothStep = 2;

// Rows are deflated in groups: only a group of photographic rows switches zlib to run-length
// matching, since each switch ends a deflate block.
constexpr int kGroupRows = 16;

// A photographic row's filter is judged on every kSampleStep-th run of kSampleRun bytes.
constexpr std::size_t kSampleRun = 64;
constexpr std::size_t kSampleStep = 4;

// Drawn rows are written unfiltered, since deflate's string matching finds their runs and
// repeated glyphs whole, which a filter would turn into varied bytes.
bool IsDrawnRow(const QRgb* row, int width)
{
    if (width < 2) {
        return true;
    }
    const std::int64_t steps = width - 1;
    std::int64_t same = 0;
    for (int x = 1; x < width; ++x) {
        same += row[x] == row[x - 1];
    }
    if (same * 256 >= kDrawnShare * steps) {
        return true;
    }
    if (same * 256 < kMixedShare * steps) {
        return false;
    }
    // Every fourth step tells smooth steps from sharp ones well enough, at a quarter of
    // the cost.
    std::int64_t smooth = 0;
    std::int64_t sampled = 0;
    for (int x = 1; x < width; x += 4) {
        const QRgb p = row[x];
        const QRgb q = row[x - 1];
        smooth += (p != q) & (std::abs(qRed(p) - qRed(q)) <= kSmoothStep) &
                  (std::abs(qGreen(p) - qGreen(q)) <= kSmoothStep) &
                  (std::abs(qBlue(p) - qBlue(q)) <= kSmoothStep);
        ++sampled;
    }
    return smooth * 256 < kSmoothShare * sampled;
}

// Order-0 coding of `counts`' n bytes: an estimate of the bits deflate takes for the
// filtered bytes of a photographic row, which rarely repeat as strings.
double CodedBits(const std::uint32_t* counts, std::uint32_t n)
{
    double bits = n * std::log2(static_cast<double>(n));
    for (int v = 0; v < 256; ++v) {
        if (counts[v] != 0) {
            bits -= counts[v] * std::log2(static_cast<double>(counts[v]));
        }
    }
    return bits;
}

// The filter for a photographic row: of Sub, Up, Average and Paeth, the one whose output
// codes in the fewest bits on a sample of the row. (Leaving such a row unfiltered is never
// the best choice.)
PngFilter PickFilter(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t length,
                     std::size_t bpp)
{
    std::uint32_t counts[4][256] = {};
    std::uint32_t n = 0;
    for (std::size_t start = bpp; start < length; start += kSampleRun * kSampleStep) {
        const std::size_t end = std::min(length, start + kSampleRun);
        for (std::size_t i = start; i < end; ++i) {
            const int a = cur[i - bpp];
            const int b = prev[i];
            const int c = prev[i - bpp];
            const int x = cur[i];
            ++counts[0][static_cast<std::uint8_t>(x - a)];
            ++counts[1][static_cast<std::uint8_t>(x - b)];
            ++counts[2][static_cast<std::uint8_t>(x - ((a + b) >> 1))];
            ++counts[3][static_cast<std::uint8_t>(x - Paeth(a, b, c))];
        }
        n += static_cast<std::uint32_t>(end - start);
    }
    if (n == 0) {
        return PngFilter::Sub;
    }
    constexpr PngFilter kFilters[4] = {PngFilter::Sub, PngFilter::Up, PngFilter::Average,
                                       PngFilter::Paeth};
    int best = 0;
    double bestBits = CodedBits(counts[0], n);
    for (int f = 1; f < 4; ++f) {
        const double bits = CodedBits(counts[f], n);
        if (bits < bestBits) {
            bestBits = bits;
            best = f;
        }
    }
    return kFilters[best];
}

struct FreeBytes
{
    void operator()(unsigned char* p) const { std::free(p); }
};

struct Band
{
    int firstRow = 0;
    int endRow = 0;
    std::unique_ptr<unsigned char, FreeBytes> data; // raw deflate data of the filtered rows
    std::size_t capacity = 0;
    std::size_t size = 0;
    uLong adler = 1;  // Adler-32 of the band's filtered rows
    uLong length = 0; // their byte count
    bool ok = false;
};

void DeflateBand(const QImage& image, bool rgba, bool premultiplied, const PngOptions& options,
                 bool last, Band& band)
{
    const int width = image.width();
    const std::size_t bpp = rgba ? 4 : 3;
    const std::size_t samples = static_cast<std::size_t>(width) * bpp;
    std::vector<std::uint8_t> prev(samples, 0);
    std::vector<std::uint8_t> cur(samples);
    std::vector<std::uint8_t> filtered(samples + 1);
    const bool adaptive = options.filter == PngFilter::Adaptive;

    // The first row of a band is filtered against the last row of the band above.
    RowSource rows(image, rgba && premultiplied);
    if (band.firstRow > 0) {
        ConvertRow(rows.Row(band.firstRow - 1), width, rgba, prev.data());
    }

    z_stream z{};
    if (deflateInit2(&z, options.level, Z_DEFLATED, -15, 8, options.strategy) != Z_OK) {
        return;
    }
    // Room for the worst case up front, deflated into directly: the data is never copied
    // while it grows, and the pages it does not fill are never touched, so they cost no
    // memory.
    band.capacity = deflateBound(&z, static_cast<uLong>(samples + 1) *
                                         static_cast<uLong>(band.endRow - band.firstRow)) +
                    64;
    band.data.reset(static_cast<unsigned char*>(std::malloc(band.capacity)));
    if (!band.data) {
        deflateEnd(&z);
        return;
    }
    const auto drain = [&](int flush) {
        for (;;) {
            const std::size_t room = band.capacity - band.size;
            if (room == 0) {
                return false; // beyond the worst case: never expected
            }
            z.next_out = band.data.get() + band.size;
            z.avail_out = static_cast<uInt>(std::min<std::size_t>(room, UINT_MAX));
            const uInt given = z.avail_out;
            const int rc = deflate(&z, flush);
            band.size += given - z.avail_out;
            if (rc == Z_STREAM_ERROR || (rc == Z_BUF_ERROR && given == z.avail_out)) {
                return false;
            }
            if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0) {
                return true;
            }
        }
    };

    bool ok = true;
    bool photoParams = false;
    bool drawn[kGroupRows] = {};
    for (int y = band.firstRow; y < band.endRow && ok;) {
        // The rows of a group are told drawn or photographic first, from the image's own
        // pixels, so that the group's deflate parameters are known before its rows are
        // filtered and deflated one by one (each while it is in the cache).
        const int rowsInGroup = std::min(kGroupRows, band.endRow - y);
        int photoRows = 0;
        if (adaptive) {
            for (int r = 0; r < rowsInGroup; ++r) {
                drawn[r] = IsDrawnRow(rows.Row(y + r), width);
                photoRows += !drawn[r];
            }
        }
        // A group of photographic rows deflates smaller and faster with matches of runs
        // only: their filtered bytes rarely repeat as longer strings, and the string
        // matcher's short matches there cost more bits than the literals they replace.
        const bool photo = adaptive && photoRows == rowsInGroup;
        if (photo != photoParams) {
            photoParams = photo;
            z.next_out = band.data.get() + band.size;
            z.avail_out =
                static_cast<uInt>(std::min<std::size_t>(band.capacity - band.size, UINT_MAX));
            const uInt given = z.avail_out;
            const int rc = deflateParams(&z, options.level, photo ? Z_RLE : options.strategy);
            band.size += given - z.avail_out;
            if (rc != Z_OK) {
                ok = false;
                break;
            }
        }
        for (int r = 0; r < rowsInGroup && ok; ++r, ++y) {
            ConvertRow(rows.Row(y), width, rgba, cur.data());
            PngFilter filter = options.filter;
            if (adaptive) {
                filter =
                    drawn[r] ? PngFilter::None : PickFilter(cur.data(), prev.data(), samples, bpp);
            }
            FilterRow(filter, cur.data(), prev.data(), samples, bpp, filtered.data());
            band.adler = adler32(band.adler, filtered.data(), static_cast<uInt>(filtered.size()));
            band.length += filtered.size();
            z.next_in = filtered.data();
            z.avail_in = static_cast<uInt>(filtered.size());
            ok = drain(Z_NO_FLUSH);
            cur.swap(prev);
        }
    }
    // A full flush ends the band on a byte boundary with no reference to what came before
    // it, so the next band's data can follow it directly; the last band ends the stream.
    ok = ok && drain(last ? Z_FINISH : Z_FULL_FLUSH);
    deflateEnd(&z);
    band.ok = ok;
}

void AppendToString(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), length);
}

void FlushNothing(png_structp) {}

void RaiseError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// The file around the zlib stream. Only plain data lives here: libpng reports errors with
// a long jump.
bool WriteFile(int width, int height, bool rgba, const std::uint8_t* zhead,
               std::vector<Band>& bands, const std::uint8_t* ztail, std::size_t maxChunk,
               std::string& out)
{
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &RaiseError, &IgnoreWarning);
    if (!png) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, &AppendToString, &FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);

    // The stream (header, the bands in order, checksum) is cut into IDAT chunks of at
    // most `maxChunk` bytes: one chunk's length field holds no more than 2^31 - 1.
    static const png_byte kIdat[5] = "IDAT";
    static const png_byte kIend[5] = "IEND";
    // Piece 0 is the zlib header, pieces 1 .. n the bands, piece n + 1 the checksum.
    const std::size_t lastPiece = bands.size() + 1;
    const auto pieceAt = [&](std::size_t i) -> std::pair<const std::uint8_t*, std::size_t> {
        if (i == 0) {
            return {zhead, 2};
        }
        if (i == lastPiece) {
            return {ztail, 4};
        }
        return {bands[i - 1].data.get(), bands[i - 1].size};
    };
    std::size_t left = 6;
    for (const Band& band : bands) {
        left += band.size;
    }
    std::size_t piece = 0;
    std::size_t offset = 0;
    while (left > 0) {
        const std::size_t chunk = std::min(left, maxChunk);
        png_write_chunk_start(png, kIdat, static_cast<png_uint_32>(chunk));
        for (std::size_t room = chunk; room > 0;) {
            const auto [bytes, size] = pieceAt(piece);
            const std::size_t n = std::min(room, size - offset);
            png_write_chunk_data(png, bytes + offset, n);
            room -= n;
            offset += n;
            if (offset == size) {
                // The file holds a band's bytes now.
                if (piece >= 1 && piece < lastPiece) {
                    bands[piece - 1].data.reset();
                }
                ++piece;
                offset = 0;
            }
        }
        png_write_chunk_end(png);
        left -= chunk;
    }
    png_write_chunk(png, kIend, nullptr, 0);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

bool WritePng(const QImage& input, std::string& out, const PngOptions& options)
{
    if (input.isNull()) {
        return false;
    }
    // The 32-bit formats are read as they are; anything else is converted once.
    QImage converted;
    const QImage::Format format = input.format();
    const bool direct = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                        format == QImage::Format_ARGB32_Premultiplied;
    if (!direct) {
        converted = input.convertToFormat(input.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                  : QImage::Format_RGB32);
        if (converted.isNull()) {
            return false;
        }
    }
    const QImage& image = direct ? input : converted;
    const int width = image.width();
    const int height = image.height();
    // A row's filtered bytes must fit the 32-bit counters of zlib and of the PNG header.
    if (static_cast<std::uint64_t>(width) * 4 + 1 > 0x7FFFFFFFu) {
        return false;
    }

    const int cores = options.threads > 0 ? options.threads : UsableCores();
    const int bandCount = std::clamp(height / kMinRowsPerBand, 1, cores);
    const bool rgba = !IsOpaque(image, bandCount);
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;

    std::vector<Band> bands(static_cast<std::size_t>(bandCount));
    for (int i = 0; i < bandCount; ++i) {
        bands[static_cast<std::size_t>(i)].firstRow = height * i / bandCount;
        bands[static_cast<std::size_t>(i)].endRow = height * (i + 1) / bandCount;
    }
    RunBands(bandCount, [&](int i) {
        DeflateBand(image, rgba, premultiplied, options, i == bandCount - 1,
                    bands[static_cast<std::size_t>(i)]);
    });

    uLong adler = 1;
    std::size_t size = 64;
    for (const Band& band : bands) {
        if (!band.ok) {
            return false;
        }
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
        size += band.size;
    }
    // zlib header: deflate with a 32 KB window, the level class, and the check bits that
    // make the two bytes a multiple of 31.
    const int level = options.level < 0 ? 6 : options.level;
    const int levelClass = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    std::uint8_t zhead[2] = {0x78, static_cast<std::uint8_t>(levelClass << 6)};
    zhead[1] = static_cast<std::uint8_t>(zhead[1] + (31 - (zhead[0] * 256 + zhead[1]) % 31) % 31);
    const std::uint8_t ztail[4] = {
        static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
        static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};

    std::string file;
    file.reserve(size);
    constexpr std::size_t kLargestChunk = 0x7FFFFFFFu;
    const std::size_t maxChunk = options.maxIdatBytes >= 1 && options.maxIdatBytes <= kLargestChunk
                                     ? options.maxIdatBytes
                                     : kLargestChunk;
    size += (size / maxChunk + 1) * 12;
    if (!WriteFile(width, height, rgba, zhead, bands, ztail, maxChunk, file)) {
        return false;
    }
    if (out.empty()) {
        out.swap(file);
    } else {
        out.append(file);
    }
    return true;
}

} // namespace imagecodec
