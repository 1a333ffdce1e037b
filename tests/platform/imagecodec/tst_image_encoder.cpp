#include "platform/imagecodec/image_encoder.h"
#include "platform/imagecodec/png_writer.h"

#include <QImage>
#include <QTest>
#include <cstring>
#include <png.h>
#include <zlib.h>

Q_DECLARE_METATYPE(QImage::Format)
Q_DECLARE_METATYPE(imagecodec::PngFilter)

namespace {

// Flat runs, edges and noise, so every filter and the band joins have work to do.
QImage Pattern(QSize size, QImage::Format format, bool translucent)
{
    QImage image(size, QImage::Format_ARGB32);
    quint32 noise = 12345;
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            noise = noise * 1103515245u + 12345u;
            const int alpha = translucent ? (x * 37 + y * 11) % 256 : 255;
            if ((x / 16 + y / 8) % 3 == 0) {
                row[x] = qRgba(30, 60, 120, alpha);
            } else if ((x / 16 + y / 8) % 3 == 1) {
                row[x] = qRgba(x % 256, y % 256, (x ^ y) % 256, alpha);
            } else {
                row[x] = qRgba(noise >> 24, noise >> 16 & 0xFF, noise >> 8 & 0xFF, alpha);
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
    image.format = PNG_FORMAT_BGRA; // the byte order of a QRgb in memory
    QImage out(static_cast<int>(image.width), static_cast<int>(image.height),
               QImage::Format_ARGB32);
    if (!png_image_finish_read(&image, nullptr, out.bits(),
                               static_cast<png_int_32>(out.bytesPerLine()), nullptr)) {
        return {};
    }
    return out;
}

std::uint32_t Be32(const std::string& s, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// Inflates the IDAT data with zlib itself, which checks the stream's Adler-32; the byte
// count of the filtered rows, or -1 when the stream is broken.
long InflatedSize(const std::string& file)
{
    std::string stream;
    for (std::size_t at = 8; at + 8 <= file.size();) {
        const std::uint32_t length = Be32(file, at);
        if (file.compare(at + 4, 4, "IDAT") == 0) {
            stream += file.substr(at + 8, length);
        }
        at += 12 + length;
    }
    z_stream z{};
    inflateInit(&z);
    std::string out(1 << 16, '\0');
    long total = 0;
    z.next_in = reinterpret_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        total += static_cast<long>(out.size() - z.avail_out);
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END && z.avail_in == 0 ? total : -1;
}

} // namespace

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
        imagecodec::EncoderId id = imagecodec::EncoderId::Jpeg;
        QCOMPARE(imagecodec::GetEncoderClsid(mime, &id), index);
        QCOMPARE(id, index == 0 ? imagecodec::EncoderId::Png : imagecodec::EncoderId::Jpeg);
    }

    // The file decodes to the image's pixels with libpng and with Qt's reader, whatever the
    // number of bands, the filter, the format and the transparency.
    void pngRoundTrip_data()
    {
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
        QTest::newRow("opaque capture, many bands")
            << QSize(257, 400) << rgb << false << 16 << F::None << 2;
        QTest::newRow("opaque flattened, many bands")
            << QSize(257, 400) << pm << false << 16 << F::None << 2;
        QTest::newRow("one pixel") << QSize(1, 1) << pm << false << 16 << F::None << 2;
        QTest::newRow("one column, Sub") << QSize(1, 300) << rgb << false << 5 << F::Sub << 1;
        QTest::newRow("translucent flattened") << QSize(131, 77) << pm << true << 3 << F::None << 2;
        QTest::newRow("translucent, not premultiplied")
            << QSize(131, 77) << argb << true << 2 << F::None << 2;
        QTest::newRow("Sub across bands") << QSize(200, 320) << pm << true << 7 << F::Sub << 1;
        QTest::newRow("Up across bands") << QSize(200, 320) << pm << false << 7 << F::Up << 3;
        QTest::newRow("Paeth across bands") << QSize(200, 320) << pm << true << 7 << F::Paeth << 6;
        QTest::newRow("one band") << QSize(200, 320) << rgb << false << 1 << F::Up << 9;
        QTest::newRow("other formats are converted")
            << QSize(90, 70) << QImage::Format_RGB888 << false << 4 << F::None << 2;
    }

    void pngRoundTrip()
    {
        QFETCH(QSize, size);
        QFETCH(QImage::Format, format);
        QFETCH(bool, translucent);
        QFETCH(int, threads);
        QFETCH(imagecodec::PngFilter, filter);
        QFETCH(int, level);
        const QImage image = Pattern(size, format, translucent);
        const QImage expected = image.convertToFormat(QImage::Format_ARGB32);

        imagecodec::PngOptions options;
        options.threads = threads;
        options.filter = filter;
        options.level = level;
        std::string file;
        QVERIFY(imagecodec::WritePng(image, file, options));

        // RGB for an opaque image, RGBA otherwise (the IHDR's colour type).
        QVERIFY(file.size() > 33);
        QCOMPARE(int(static_cast<unsigned char>(file[25])), translucent ? 6 : 2);
        const std::size_t rowBytes =
            1 + static_cast<std::size_t>(size.width()) * (translucent ? 4 : 3);
        QCOMPARE(InflatedSize(file), static_cast<long>(rowBytes) * size.height());

        QCOMPARE(ReadWithLibpng(file), expected);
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
            options.maxIdatBytes = static_cast<std::size_t>(limit);
        }
        std::string file;
        QVERIFY(imagecodec::WritePng(image, file, options));

        std::size_t chunks = 0;
        std::size_t stream = 0;
        for (std::size_t at = 8; at + 8 <= file.size();) {
            const std::uint32_t length = Be32(file, at);
            if (file.compare(at + 4, 4, "IDAT") == 0) {
                QVERIFY2(length >= 1 && length <= largestChunk, QByteArray::number(length));
                ++chunks;
                stream += length;
            }
            at += 12 + length;
        }
        QCOMPARE(chunks, (stream + largestChunk - 1) / largestChunk);
        if (limit != 0 && limit < stream) {
            QVERIFY(chunks > 1);
        }
        QCOMPARE(InflatedSize(file), (1 + 97 * 3) * 230L);
        QCOMPARE(ReadWithLibpng(file), image.convertToFormat(QImage::Format_ARGB32));
    }

    void pngOfNothing()
    {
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
        QCOMPARE(out.substr(0, 8), std::string("head\x89PNG", 8));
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
        QVERIFY(imagecodec::EncodeImage(image, imagecodec::EncoderId::Jpeg, {quality}, a));
        QVERIFY(imagecodec::EncodeImage(image, imagecodec::EncoderId::Jpeg, {sameAs}, b));
        QCOMPARE(a == b, true);
        const QImage decoded = QImage::fromData(
            QByteArray::fromRawData(a.data(), static_cast<qsizetype>(a.size())), "jpeg");
        QCOMPARE(decoded.size(), image.size());
        std::string worst;
        QVERIFY(imagecodec::EncodeImage(image, imagecodec::EncoderId::Jpeg, {0}, worst));
        QVERIFY(worst.size() <= b.size());
    }
};

QTEST_GUILESS_MAIN(TestImageEncoder)
#include "tst_image_encoder.moc"
