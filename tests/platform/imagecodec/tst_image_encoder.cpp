/*
 * Checks the image encoder from the outside. Synthetic pictures are drawn pixel by pixel, handed
 * to the encoder with chosen options, and the resulting bytes are judged independently of it. PNG
 * files are decoded with libpng and in places with Qt as well, and their chunks are also walked by
 * hand and inflated with zlib, which exposes the filter byte of each row that a decoder would
 * hide. The pictures come from fixed seeds, so a failing case repeats exactly, and the tests share
 * no state. The remaining cases cover the MIME lookup, appending to the output buffer, failure on
 * a null image and JPEG quality clamping.
 */
#include "platform/imagecodec/image_encoder.h"
#include "platform/imagecodec/png_writer.h"

#include <QImage>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <optional>
#include <png.h>
#include <set>
#include <zlib.h>

// QTest columns travel through QVariant, so each type used in addColumn and QFETCH that Qt does
// not already know has to be registered as a metatype.
Q_DECLARE_METATYPE(QImage::Format)
Q_DECLARE_METATYPE(imagecodec::PngFilter)

namespace {
// Declared ahead of its definition because the metatype macro has to stand at global scope,
// outside the unnamed namespace. A scoped enum has a fixed underlying type, so it is already
// complete here.
enum class Kind;
}
Q_DECLARE_METATYPE(Kind)

namespace {

// Flat runs, edges and noise, so every filter and the band joins have work to do.
QImage Pattern(QSize size, QImage::Format format, bool translucent)
{
    // Drawn with straight alpha and converted only at the end, so the drawing code is the same for
    // each requested format.
    QImage image(size, QImage::Format_ARGB32);
    quint32 noise = 12345;
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            noise = noise * 1103515245u + 12345u;
            // Alpha wraps through the whole range, including 0: (0, 0) gives 0, (1, 0) gives 37
            // and (7, 0) gives 259 % 256 = 3.
            const int alpha = translucent ? (x * 37 + y * 11) % 256 : 255;
            // Cells are 16 pixels wide and 8 rows high and cycle through flat, gradient and noise.
            // In row 0, x = 0 is flat, x = 16 gradient and x = 32 noise; eight rows further down
            // the cycle has moved one cell to the left.
            if ((x / 16 + y / 8) % 3 == 0) {
                row[x] = qRgba(30, 60, 120, alpha);
            } else if ((x / 16 + y / 8) % 3 == 1) {
                row[x] = qRgba(x % 256, y % 256, (x ^ y) % 256, alpha);
            } else {
                // Takes the upper bits of the generator, because the low bits of a power-of-two
                // congruential sequence repeat after very few steps. The generator advances on
                // each pixel, even in cells that do not use it.
                row[x] = qRgba(noise >> 24, noise >> 16 & 0xFF, noise >> 8 & 0xFF, alpha);
            }
        }
    }
    return image.convertToFormat(format);
}

// A photograph-like picture: smooth gradients with a level or two of noise, so that no
// pixel repeats its left neighbour for long and the adaptive filter treats every row as
// photographic.
QImage Photo(QSize size, QImage::Format format, bool translucent)
{
    QImage image(size, QImage::Format_ARGB32);
    quint32 noise = 777;
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = static_cast<int>(noise >> 29) - 4; // -4 .. 3
            // Translucent alpha stays within 128 to 255, so unlike in Pattern no pixel loses its
            // colour entirely when it is premultiplied.
            const int alpha = translucent ? 128 + (x + y) % 128 : 255;
            // Red and green rise across the width and height, while blue drops by one per diagonal
            // step and jumps back after 97. With a width of 400, red runs from 40 to 189 before
            // the noise is added.
            row[x] = qRgba(qBound(0, 40 + x * 150 / std::max(1, size.width()) + n, 255),
                           qBound(0, 90 + y * 120 / std::max(1, size.height()) + n, 255),
                           qBound(0, 200 - (x + y) % 97 + n, 255), alpha);
        }
    }
    return image.convertToFormat(format);
}

// A text-like picture: a flat background with rows of small "glyphs" (repeated patterns of
// dark strokes), the way a window of text looks to the encoder.
QImage Text(QSize size, QImage::Format format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(250, 250, 250));
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (y % 16 >= 11) {
            continue; // the gap between lines
        }
        for (int x = 0; x < size.width(); ++x) {
            // A glyph cell is 7 pixels wide. Its shape index advances by one per cell and per
            // 16-row text line, so shapes repeat every five cells.
            const int glyph = (x / 7 + y / 16) % 5;
            // Odd glyphs have strokes 3 pixels wide, even ones 2, and every third row of a stroke
            // is left out. For glyph 1 those are rows 2, 5 and 8 of the line.
            if ((x % 7) < 2 + glyph % 2 && (y % 16 + glyph) % 3 != 0) {
                row[x] = glyph == 4 ? qRgb(40, 40, 160) : qRgb(20, 20, 20);
            }
        }
    }
    return image.convertToFormat(format);
}

// The file as libpng reads it, as 32-bit ARGB without premultiplication; null on any
// error (a chunk CRC, the zlib stream, its checksum).
QImage ReadWithLibpng(const std::string& file)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        return {};
    }
    // Has to come after the begin call, which fills in the size and format found in the file, and
    // before the finish call, which converts the pixels to the format set here.
    image.format = PNG_FORMAT_BGRA; // the byte order of a QRgb in memory
    QImage out(static_cast<int>(image.width), static_cast<int>(image.height),
               QImage::Format_ARGB32);
    // libpng counts the row stride in components, not bytes. With 8-bit components the two are
    // equal, so bytesPerLine fits. The null background is acceptable because the output keeps its
    // alpha channel.
    if (!png_image_finish_read(&image, nullptr, out.bits(),
                               static_cast<png_int_32>(out.bytesPerLine()), nullptr)) {
        return {};
    }
    return out;
}

// Reads a big-endian number as PNG stores it. The cast to unsigned char comes first, since a
// signed char such as 0x89 would otherwise spread its sign bit over the higher bytes. The caller
// makes sure that four bytes exist at the offset.
std::uint32_t Be32(const std::string& s, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// Inflates the IDAT data with zlib itself, which checks the stream's Adler-32: the filtered
// rows (each with its filter byte), or nothing when the stream is broken.
std::optional<std::string> Inflated(const std::string& file)
{
    std::string stream;
    // Starts behind the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type, the data
    // and a 4-byte CRC, hence the step of 12 plus the length: the 13-byte IHDR at 8 leads to the
    // next chunk at 33. CRCs are not looked at here; ReadWithLibpng covers them.
    for (std::size_t at = 8; at + 8 <= file.size();) {
        const std::uint32_t length = Be32(file, at);
        if (file.compare(at + 4, 4, "IDAT") == 0) {
            stream += file.substr(at + 8, length);
        }
        at += 12 + length;
    }
    // The zeroed allocator fields make zlib use its own allocation functions.
    z_stream z{};
    inflateInit(&z);
    std::string out(1 << 16, '\0');
    std::string rows;
    z.next_in = reinterpret_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    int rc = Z_OK;
    // Z_OK means progress with more to come. A truncated stream ends the loop too, because inflate
    // returns Z_BUF_ERROR once it can neither read nor write.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        // Only the part of the buffer that this call filled is taken; the rest still holds bytes
        // from an earlier round.
        rows.append(out.data(), out.size() - z.avail_out);
    }
    inflateEnd(&z);
    // Leftover input counts as broken as well: it would mean that the stream ended early, with
    // bytes of the IDAT data behind its checksum.
    if (rc != Z_STREAM_END || z.avail_in != 0) {
        return std::nullopt;
    }
    return rows;
}

// The byte count of the filtered rows, or -1 when the stream is broken.
long InflatedSize(const std::string& file)
{
    // No row total is negative, so a single comparison with the expected size also catches a
    // broken stream.
    const std::optional<std::string> rows = Inflated(file);
    return rows ? static_cast<long>(rows->size()) : -1;
}

// Lets a data row name its picture generator, which Make then calls. The enum must stay scoped,
// because its enumerators have the same names as the generator functions.
enum class Kind
{
    Pattern,
    Photo,
    Text,
};

// Text pictures are opaque whatever the translucent flag says, so a data row that uses Text has to
// pass false or the expected colour type will be wrong.
QImage Make(Kind kind, QSize size, QImage::Format format, bool translucent)
{
    switch (kind) {
    case Kind::Photo:
        return Photo(size, format, translucent);
    case Kind::Text:
        return Text(size, format);
    case Kind::Pattern:
        break;
    }
    return Pattern(size, format, translucent);
}

} // namespace

// QTest runs each private slot as a test. Where a slot with the same name plus _data exists, it
// runs first and the test is then called once for each row it added.
class TestImageEncoder : public QObject
{
    Q_OBJECT

private slots:
    void encoderLookup_data()
    {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<int>("index");
        QTest::newRow("png") << QStringLiteral("image/png") << 0;
        QTest::newRow("jpeg") << QStringLiteral("image/jpeg") << 1;
        QTest::newRow("case matters") << QStringLiteral("image/PNG") << -1;
        QTest::newRow("jpg is not a MIME type of ours") << QStringLiteral("image/jpg") << -1;
        QTest::newRow("empty") << QString() << -1;
    }

    void encoderLookup()
    {
        QFETCH(QString, mime);
        QFETCH(int, index);
        // Starts as Jpeg so that the check means something: the PNG row passes only if the call
        // writes the id, and the rows expecting -1 pass only if it leaves the id alone.
        imagecodec::EncoderId id = imagecodec::EncoderId::Jpeg;
        QCOMPARE(imagecodec::GetEncoderClsid(mime, &id), index);
        QCOMPARE(id, index == 0 ? imagecodec::EncoderId::Png : imagecodec::EncoderId::Jpeg);
    }

    // The file decodes to the image's pixels with libpng and with Qt's reader, whatever the
    // number of bands, the filter, the format and the transparency.
    void pngRoundTrip_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<bool>("translucent");
        QTest::addColumn<int>("threads");
        QTest::addColumn<imagecodec::PngFilter>("filter");
        QTest::addColumn<int>("level");
        using F = imagecodec::PngFilter;
        const auto rgb = QImage::Format_RGB32;
        const auto pm = QImage::Format_ARGB32_Premultiplied;
        const auto argb = QImage::Format_ARGB32;
        const Kind mix = Kind::Pattern;
        QTest::newRow("opaque capture, many bands")
            << mix << QSize(257, 400) << rgb << false << 16 << F::None << 2;
        QTest::newRow("opaque flattened, many bands")
            << mix << QSize(257, 400) << pm << false << 16 << F::None << 2;
        // Asks for 16 threads with a single row to share out.
        QTest::newRow("one pixel") << mix << QSize(1, 1) << pm << false << 16 << F::None << 2;
        QTest::newRow("one column, Sub")
            << mix << QSize(1, 300) << rgb << false << 5 << F::Sub << 1;
        QTest::newRow("translucent flattened")
            << mix << QSize(131, 77) << pm << true << 3 << F::None << 2;
        QTest::newRow("translucent, not premultiplied")
            << mix << QSize(131, 77) << argb << true << 2 << F::None << 2;
        QTest::newRow("Sub across bands")
            << mix << QSize(200, 320) << pm << true << 7 << F::Sub << 1;
        // Up, Average and Paeth predict from the row above, so the first row of a band depends on
        // the last unfiltered row of the band before it. A mistake there shows up as wrong pixels
        // after decoding.
        QTest::newRow("Up across bands")
            << mix << QSize(200, 320) << pm << false << 7 << F::Up << 3;
        QTest::newRow("Average across bands")
            << mix << QSize(200, 320) << pm << true << 7 << F::Average << 2;
        QTest::newRow("Paeth across bands")
            << mix << QSize(200, 320) << pm << true << 7 << F::Paeth << 6;
        QTest::newRow("one band") << mix << QSize(200, 320) << rgb << false << 1 << F::Up << 9;
        QTest::newRow("other formats are converted")
            << mix << QSize(90, 70) << QImage::Format_RGB888 << false << 4 << F::None << 2;
        // The default: adaptive filters, drawn and photographic rows mixed in groups.
        QTest::newRow("adaptive, pattern")
            << mix << QSize(257, 400) << pm << false << 16 << F::Adaptive << 2;
        // 101 rows do not divide evenly by 3 threads.
        QTest::newRow("adaptive, photo, odd size, groups across bands")
            << Kind::Photo << QSize(333, 101) << pm << false << 3 << F::Adaptive << 2;
        QTest::newRow("adaptive, photo with alpha")
            << Kind::Photo << QSize(129, 67) << argb << true << 2 << F::Adaptive << 2;
        QTest::newRow("adaptive, translucent flattened photo")
            << Kind::Photo << QSize(64, 50) << pm << true << 4 << F::Adaptive << 2;
        QTest::newRow("adaptive, text")
            << Kind::Text << QSize(301, 199) << rgb << false << 4 << F::Adaptive << 2;
        QTest::newRow("adaptive, one pixel")
            << Kind::Photo << QSize(1, 1) << pm << false << 16 << F::Adaptive << 2;
        QTest::newRow("adaptive, one column")
            << Kind::Photo << QSize(1, 90) << rgb << false << 3 << F::Adaptive << 2;
        QTest::newRow("adaptive, one row")
            << Kind::Photo << QSize(500, 1) << rgb << false << 16 << F::Adaptive << 2;
        QTest::newRow("adaptive, one band, level 6")
            << Kind::Photo << QSize(200, 50) << rgb << false << 1 << F::Adaptive << 6;
    }

    void pngRoundTrip()
    {
        QFETCH(Kind, kind);
        QFETCH(QSize, size);
        QFETCH(QImage::Format, format);
        QFETCH(bool, translucent);
        QFETCH(int, threads);
        QFETCH(imagecodec::PngFilter, filter);
        QFETCH(int, level);
        const QImage image = Make(kind, size, format, translucent);
        // Taken from the picture after its conversion to the tested format, so rounding lost by
        // premultiplying is part of the expectation and not blamed on the encoder.
        const QImage expected = image.convertToFormat(QImage::Format_ARGB32);

        imagecodec::PngOptions options;
        options.threads = threads;
        options.filter = filter;
        options.level = level;
        std::string file;
        QVERIFY(imagecodec::WritePng(image, file, options));

        // RGB for an opaque image, RGBA otherwise (the IHDR's colour type).
        QVERIFY(file.size() > 33);
        // The signature and the IHDR chunk fill the first 33 bytes. IHDR data starts at 16, and
        // width, height and bit depth put the colour type at 25. The pixels decide it, not the
        // format: opaque premultiplied pictures are expected as RGB too.
        QCOMPARE(int(static_cast<unsigned char>(file[25])), translucent ? 6 : 2);
        // One filter byte, then the pixels. An opaque row of 257 pixels takes 1 + 257 * 3 = 772
        // bytes, and 400 such rows 308800.
        const std::size_t rowBytes =
            1 + static_cast<std::size_t>(size.width()) * (translucent ? 4 : 3);
        QCOMPARE(InflatedSize(file), static_cast<long>(rowBytes) * size.height());
        const std::optional<std::string> rows = Inflated(file);
        QVERIFY(rows);
        // PNG defines filter types 0 to 4. A row that was lost or shifted at a band join would put
        // a pixel byte in this position.
        for (std::size_t at = 0; at < rows->size(); at += rowBytes) {
            QVERIFY(static_cast<unsigned char>((*rows)[at]) <= 4);
        }

        QCOMPARE(ReadWithLibpng(file), expected);
        // fromRawData does not copy, so the file string has to outlive the decoding.
        const QImage qt = QImage::fromData(
            QByteArray::fromRawData(file.data(), static_cast<qsizetype>(file.size())), "png");
        QCOMPARE(qt.convertToFormat(QImage::Format_ARGB32), expected);
    }

    // The zlib stream is cut into IDAT chunks no longer than the limit, at any place
    // (inside a band, at a band's join, in the header and the checksum), and the file
    // still reads back; a limit beyond a chunk's 31-bit length means the largest.
    void idatChunks_data()
    {
        QTest::addColumn<qulonglong>("limit");
        QTest::addColumn<qulonglong>("largestChunk");
        // Here 0 means that the option is left untouched, which tests the built-in default against
        // the expected largest chunk.
        QTest::newRow("one byte") << 1ull << 1ull;
        QTest::newRow("cuts the header and the checksum") << 3ull << 3ull;
        QTest::newRow("odd size") << 1021ull << 1021ull;
        QTest::newRow("the default") << 0ull << (1ull << 20);
        QTest::newRow("beyond 31 bits: one chunk") << (1ull << 32) << 0x7FFFFFFFull;
    }

    void idatChunks()
    {
        QFETCH(qulonglong, limit);
        QFETCH(qulonglong, largestChunk);
        const QImage image = Pattern(QSize(97, 230), QImage::Format_ARGB32_Premultiplied, false);
        imagecodec::PngOptions options;
        options.threads = 5;
        if (limit != 0) {
            // The row with 1 << 32 relies on a 64-bit size_t; in a narrower one this cast would
            // yield 0.
            options.maxIdatBytes = static_cast<std::size_t>(limit);
        }
        std::string file;
        QVERIFY(imagecodec::WritePng(image, file, options));

        std::size_t chunks = 0;
        std::size_t stream = 0;
        for (std::size_t at = 8; at + 8 <= file.size();) {
            const std::uint32_t length = Be32(file, at);
            if (file.compare(at + 4, 4, "IDAT") == 0) {
                // PNG permits empty IDAT chunks, but the encoder is held to writing none.
                QVERIFY2(length >= 1 && length <= largestChunk, QByteArray::number(length));
                ++chunks;
                stream += length;
            }
            at += 12 + length;
        }
        // Rounds up, so the encoder must use the fewest chunks the limit allows: 10 bytes with a
        // limit of 3 need (10 + 2) / 3 = 4. Short chunks at band joins would raise the count and
        // fail.
        QCOMPARE(chunks, (stream + largestChunk - 1) / largestChunk);
        if (limit != 0 && limit < stream) {
            QVERIFY(chunks > 1);
        }
        // 292 bytes per row times 230 rows is 67160. The L suffix gives the product the type long,
        // as QCOMPARE wants both sides to have the same type.
        QCOMPARE(InflatedSize(file), (1 + 97 * 3) * 230L);
        QCOMPARE(ReadWithLibpng(file), image.convertToFormat(QImage::Format_ARGB32));
    }

    void pngOfNothing()
    {
        // A failed call must leave earlier content of the buffer as it was, through either entry
        // point.
        std::string out = "kept";
        QVERIFY(!imagecodec::WritePng(QImage(), out));
        QVERIFY(!imagecodec::EncodeImage(QImage(), imagecodec::EncoderId::Png, {}, out));
        QCOMPARE(out, std::string("kept"));
    }

    // Appended, never replacing what the buffer held.
    void encodeAppends()
    {
        std::string out = "head";
        QVERIFY(imagecodec::EncodeImage(Pattern(QSize(8, 8), QImage::Format_RGB32, false),
                                        imagecodec::EncoderId::Png, {}, out));
        // Four old bytes, then the first four of the PNG signature. The hex escape ends before the
        // P, which is not a hex digit.
        QCOMPARE(out.substr(0, 8), std::string("head\x89PNG", 8));
    }

    // The default filters each row as its content asks: a drawn row (text on a flat
    // background) is left unfiltered, photographic rows get the predicting filters, and
    // both kinds in one picture keep their own.
    void adaptiveFilterFollowsContent_data()
    {
        QTest::addColumn<Kind>("top");
        QTest::addColumn<Kind>("bottom");
        QTest::newRow("text") << Kind::Text << Kind::Text;
        QTest::newRow("photo") << Kind::Photo << Kind::Photo;
        QTest::newRow("text over photo") << Kind::Text << Kind::Photo;
    }

    void adaptiveFilterFollowsContent()
    {
        QFETCH(Kind, top);
        QFETCH(Kind, bottom);
        const QSize size(400, 128);
        QImage image(size, QImage::Format_RGB32);
        {
            // Each half is generated at its own size, so a lower photo starts its gradient afresh
            // at row 64.
            const QImage upper = Make(top, QSize(400, 64), QImage::Format_RGB32, false);
            const QImage lower = Make(bottom, QSize(400, 64), QImage::Format_RGB32, false);
            for (int y = 0; y < 64; ++y) {
                std::memcpy(image.scanLine(y), upper.constScanLine(y), 400 * 4);
                std::memcpy(image.scanLine(64 + y), lower.constScanLine(y), 400 * 4);
            }
        }
        // Filter and level are not set, because the default choice is what is being tested.
        imagecodec::PngOptions options;
        options.threads = 2;
        std::string file;
        QVERIFY(imagecodec::WritePng(image, file, options));
        const std::optional<std::string> rows = Inflated(file);
        QVERIFY(rows);
        const std::size_t rowBytes = 1 + 400 * 3;
        for (int y = 0; y < size.height(); ++y) {
            const int filter = static_cast<unsigned char>((*rows)[rowBytes * y]);
            const Kind kind = y < 64 ? top : bottom;
            // Text rows must be unfiltered without exception, including the first row and the
            // empty gaps between lines. In the mixed picture, row 64 must already be filtered
            // although the row above it is text.
            if (kind == Kind::Text) {
                QCOMPARE(filter, 0);
            } else if (y > 0) { // a photo's first row has no row above to predict from
                QVERIFY2(filter != 0, qPrintable(QStringLiteral("row %1").arg(y)));
            }
        }
        QCOMPARE(ReadWithLibpng(file), image.convertToFormat(QImage::Format_ARGB32));
    }

    void jpegQuality_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("sameAs");
        QTest::newRow("below 0 is 0") << -5 << 0;
        QTest::newRow("above 100 is 100") << 150 << 100;
        QTest::newRow("50") << 50 << 50;
    }

    void jpegQuality()
    {
        QFETCH(int, quality);
        QFETCH(int, sameAs);
        const QImage image = Pattern(QSize(64, 48), QImage::Format_ARGB32_Premultiplied, false);
        std::string a;
        std::string b;
        // Equal bytes show that the out-of-range quality was clamped. In the row with 50 on both
        // sides, they show that encoding the same picture twice gives the same file.
        QVERIFY(imagecodec::EncodeImage(image, imagecodec::EncoderId::Jpeg, {quality}, a));
        QVERIFY(imagecodec::EncodeImage(image, imagecodec::EncoderId::Jpeg, {sameAs}, b));
        QCOMPARE(a == b, true);
        const QImage decoded = QImage::fromData(
            QByteArray::fromRawData(a.data(), static_cast<qsizetype>(a.size())), "jpeg");
        // JPEG is lossy, so only the dimensions are compared, not the pixels.
        QCOMPARE(decoded.size(), image.size());
        std::string worst;
        QVERIFY(imagecodec::EncodeImage(image, imagecodec::EncoderId::Jpeg, {0}, worst));
        // Not strictly smaller, because in the row that clamps to 0 both files are encoded at the
        // same quality.
        QVERIFY(worst.size() <= b.size());
    }
};

// Runs with a QCoreApplication, so no display is needed; QImage works without a GUI application.
// The moc output is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestImageEncoder)
#include "tst_image_encoder.moc"
