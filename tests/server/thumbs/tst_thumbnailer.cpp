// Thumbnails of stored screenshots: the box they fit, what they are not made of, and
// that a damaged image is tried once.

#include "thumbs/thumbnailer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>

namespace {

quint32 Crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

QByteArray BigEndian(quint32 v)
{
    return QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v);
}

// A PNG that claims a picture of width x height and holds hardly any of its pixels.
QByteArray ClaimedPng(quint32 width, quint32 height)
{
    const QByteArray ihdr =
        QByteArray("IHDR") + BigEndian(width) + BigEndian(height) + QByteArray("\x08\x02\0\0\0", 5);
    const QByteArray idat = QByteArray("IDAT") + QByteArray("x\x9c\x03\x00\x00\x00\x00\x01", 8);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + BigEndian(13) + ihdr + BigEndian(Crc32(ihdr)) +
           BigEndian(8) + idat + BigEndian(Crc32(idat)) + BigEndian(0) + "IEND" +
           BigEndian(Crc32("IEND"));
}

} // namespace

class TestThumbnailer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // `bytes` as a stored file (named as the store names them: no extension).
    QString Stored(const QByteArray& bytes)
    {
        static int n = 0;
        const QString path =
            m_dir.filePath(QStringLiteral("%1").arg(++n, 32, 10, QLatin1Char('0')));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
    static QByteArray Encoded(const QImage& image, const char* format)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }
    static QImage Filled(int w, int h, QImage::Format format, QColor colour)
    {
        QImage image(w, h, format);
        image.fill(colour);
        return image;
    }

private slots:
    void fitsTheBox_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        const QColor red(200, 0, 0);
        QTest::newRow("wide PNG") << Encoded(Filled(1200, 900, QImage::Format_RGB32, red), "PNG")
                                  << QSize(240, 180);
        QTest::newRow("tall PNG") << Encoded(Filled(300, 3000, QImage::Format_RGB32, red), "PNG")
                                  << QSize(18, 180);
        QTest::newRow("JPEG") << Encoded(Filled(2000, 1000, QImage::Format_RGB32, red), "JPEG")
                              << QSize(260, 130);
        QTest::newRow("small: not enlarged")
            << Encoded(Filled(100, 50, QImage::Format_RGB32, red), "PNG") << QSize(100, 50);
        QTest::newRow("PNG with alpha")
            << Encoded(Filled(520, 360, QImage::Format_ARGB32, QColor(200, 0, 0, 255)), "PNG")
            << QSize(260, 180);
    }

    void fitsTheBox()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        const QString source = Stored(bytes);
        std::string error;
        QVERIFY2(qs::Thumbnailer::Make(source.toStdString(), error), error.c_str());
        const QString path =
            QString::fromStdString(qs::Thumbnailer::ThumbnailPath(source.toStdString()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(3) == QByteArray("\xff\xd8\xff", 3)); // a JPEG
        const QImage thumb(path);
        QCOMPARE(thumb.size(), size);
        const QColor middle = thumb.pixelColor(size.width() / 2, size.height() / 2);
        QVERIFY2(qAbs(middle.red() - 200) < 12 && middle.green() < 12, qPrintable(middle.name()));
        QVERIFY(!QFile::exists(path + QStringLiteral(".part")));
    }

    void noThumbnail_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        QTest::newRow("damaged PNG")
            << QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(4000, '\x5a') << QString();
        QTest::newRow("claims 20000 x 20000 pixels")
            << ClaimedPng(20000, 20000) << QStringLiteral("too large");
        QTest::newRow("not an image") << QByteArray("just text") << QString();
    }

    void noThumbnail()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        const QString source = Stored(bytes);
        std::string error;
        QVERIFY(!qs::Thumbnailer::Make(source.toStdString(), error));
        QVERIFY(!error.empty());
        QVERIFY2(QString::fromStdString(error).contains(why), error.c_str());
        const QString path =
            QString::fromStdString(qs::Thumbnailer::ThumbnailPath(source.toStdString()));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(path + QStringLiteral(".part")));
    }

    void orphansRemoved()
    {
        QTemporaryDir dir;
        const auto touch = [&dir](const QString& name) {
            QFile file(dir.filePath(name));
            return file.open(QIODevice::WriteOnly);
        };
        const QString kept(32, QLatin1Char('a'));
        const QString gone(32, QLatin1Char('b'));
        for (const QString& name :
             {kept, kept + ".thumb.jpg", gone + ".thumb.jpg", kept + ".thumb.jpg.part"}) {
            QVERIFY(touch(name));
        }
        QCOMPARE(qs::Thumbnailer::RemoveOrphans(dir.path().toStdString()), 2);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{kept, kept + ".thumb.jpg"}));
    }

    // Off the caller's thread; a file that failed once is not tried again.
    void queued()
    {
        std::vector<std::string> lines;
        std::mutex mutex;
        qs::Thumbnailer thumbs([&](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        });
        const QString good =
            Stored(Encoded(Filled(800, 600, QImage::Format_RGB32, Qt::blue), "PNG"));
        const QString bad = Stored("broken");
        thumbs.Queue(good.toStdString());
        thumbs.Queue(bad.toStdString());
        thumbs.Drain();
        thumbs.Queue(bad.toStdString());
        thumbs.Drain();
        QCOMPARE(QImage(QString::fromStdString(qs::Thumbnailer::ThumbnailPath(good.toStdString())))
                     .size(),
                 QSize(240, 180));
        QCOMPARE(lines.size(), std::size_t(1));
        QVERIFY(lines[0].rfind("no thumbnail for " + bad.toStdString(), 0) == 0);
    }
};

QTEST_GUILESS_MAIN(TestThumbnailer)
#include "tst_thumbnailer.moc"
