#pragma once

#include <QImage>
#include <cstddef>
#include <string>

// The PNG writer of the program: libpng for the file's chunks, zlib for the pixels. An
// opaque image is written as 8-bit RGB (every capture is opaque), anything else as 8-bit
// RGBA without premultiplication. The rows are cut into bands that are filtered and
// deflated on threads of their own; the bands join into one valid zlib stream (each but
// the last ends with a full flush, so it ends on a byte boundary, and their Adler-32
// checksums are combined).
namespace imagecodec {

// The row filter written before every row; Adaptive picks one for each row.
enum class PngFilter
{
    None = 0,
    Sub = 1,
    Up = 2,
    Average = 3,
    Paeth = 4,
    Adaptive = 5,
};

struct PngOptions
{
    // Chosen with bench_image_encoder on 4K desktops of text windows and of a photograph
    // (see bench/README.md). Adaptive leaves drawn rows (fills, lines, text) unfiltered,
    // which deflate's string matching compresses best, and gives photographic rows the
    // filter that codes them in the fewest bits, deflating groups of them with run-length
    // matches only; level 2 is as fast as level 1 and a little smaller.
    int level = 2;
    PngFilter filter = PngFilter::Adaptive;
    // zlib's strategy (Z_DEFAULT_STRATEGY 0, Z_FILTERED 1, Z_HUFFMAN_ONLY 2, Z_RLE 3) for
    // all rows but the photographic groups of the adaptive filter.
    int strategy = 0;
    // 0: one band per core that this process may run on.
    int threads = 0;
    // The zlib stream is cut into IDAT chunks of at most this many bytes (a chunk's length
    // field allows at most 2^31 - 1). Readers take any cut; a few chunks per screenshot
    // cost 12 bytes each. Values outside 1 .. 2^31 - 1 mean the largest.
    std::size_t maxIdatBytes = std::size_t{1} << 20;
};

// Appends the PNG file of `image` to `out`. False (and `out` unchanged) for a null image
// or when an encoder fails.
bool WritePng(const QImage& image, std::string& out, const PngOptions& options = {});

// The number of cores this process may run on (its CPU affinity), at least 1.
int UsableCores();

} // namespace imagecodec
