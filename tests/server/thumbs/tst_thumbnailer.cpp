// Thumbnails of stored screenshots: the box they fit, what they are not made of, that a
// damaged image is tried once, and that they are kept by the storage (on both back ends).

#include "server/storage/pg_test_database.h"
#include "storage/file_store.h"
#include "storage/storage_factory.h"
#include "thumbs/thumbnailer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>

namespace {

// Tests how thumbnails are made, and how they are stored and cleared away. Valid pictures are
// drawn and encoded in memory, while broken and oversized ones are put together byte by byte. The
// conversion tests call the thumbnailer directly and give it the same data as a file and as bytes,
// expecting equal results. The last test runs its queue over a real storage, chosen by an
// environment variable, and must wait for the queue to drain before it reads any result.
quint32 Crc32(const QByteArray& bytes)
{
    // PNG requires the checksum to start with all bits set and to be inverted at the end.
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) {
            // Subtracting the lowest bit from zero gives a mask without a branch: bit 1 gives
            // 0xffffffff and applies the constant, bit 0 gives 0 and leaves only the shift.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// PNG stores its numbers with the highest byte first: 20000 is 0x00004e20 and becomes the bytes 00
// 00 4e 20. The first operand is a QByteArray so that the plus signs append bytes rather than add
// integers.
QByteArray BigEndian(quint32 v)
{
    return QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v);
}

// A PNG that claims a picture of width x height and holds hardly any of its pixels.
QByteArray ClaimedPng(quint32 width, quint32 height)
{
    // The length 5 is given because the literal contains zero bytes, at which a plain conversion
    // would stop. Two 4-byte numbers and these 5 bytes make the 13 that is written as the chunk's
    // length.
    const QByteArray ihdr =
        QByteArray("IHDR") + BigEndian(width) + BigEndian(height) + QByteArray("\x08\x02\0\0\0", 5);
    const QByteArray idat = QByteArray("IDAT") + QByteArray("x\x9c\x03\x00\x00\x00\x00\x01", 8);
    // Each chunk is a length, a type with its data, and a checksum over type and data but not the
    // length. The checksums are correct so that the picture is refused for its claimed size and
    // not for damage.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + BigEndian(13) + ihdr + BigEndian(Crc32(ihdr)) +
           BigEndian(8) + idat + BigEndian(Crc32(idat)) + BigEndian(0) + "IEND" +
           BigEndian(Crc32("IEND"));
}

} // namespace

// The member folder holds the input files of all rows and is removed with the test object.
class TestThumbnailer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // `bytes` as a stored file (named as the store names them: no extension).
    QString Stored(const QByteArray& bytes)
    {
        // The static counter gives each call a new name, so rows do not overwrite one another. The
        // first is 31 zeros and a 1.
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
    // A new QImage has undefined pixels, so it must be filled. A single colour also survives
    // scaling and JPEG compression almost unchanged, which lets a test compare one pixel.
    static QImage Filled(int w, int h, QImage::Format format, QColor colour)
    {
        QImage image(w, h, format);
        image.fill(colour);
        return image;
    }

private slots:
    // The expected sizes keep the proportions within 260 x 180, using the smaller of the two
    // factors. For 1200 x 900 these are 0.217 and 0.2, giving 240 x 180; for 2000 x 1000 they are
    // 0.13 and 0.18, giving 260 x 130.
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
        // JPEG has no alpha channel, so this input has to be converted. Its colour is opaque, so
        // the same red is expected.
        QTest::newRow("PNG with alpha")
            << Encoded(Filled(520, 360, QImage::Format_ARGB32, QColor(200, 0, 0, 255)), "PNG")
            << QSize(260, 180);
    }

    // From a file (SQLite's store) and from bytes (PostgreSQL's), the same thumbnail.
    void fitsTheBox()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        // File content comes in two forms, with a path or with the bytes themselves; one of each
        // is filled from the same data.
        qs::FileContent inFile;
        inFile.path = Stored(bytes).toStdString();
        qs::FileContent inMemory;
        inMemory.bytes = bytes.toStdString();
        for (const qs::FileContent& source : {inFile, inMemory}) {
            std::string jpeg;
            std::string error;
            QVERIFY2(qs::Thumbnailer::Make(source, jpeg, error), error.c_str());
            QVERIFY(jpeg.rfind("\xff\xd8\xff", 0) == 0); // a JPEG
            const QImage thumb = QImage::fromData(QByteArray::fromStdString(jpeg));
            QCOMPARE(thumb.size(), size);
            // JPEG is lossy, so the colour is only compared closely: red from 189 to 211 passes,
            // and green up to 11.
            const QColor middle = thumb.pixelColor(size.width() / 2, size.height() / 2);
            QVERIFY2(qAbs(middle.red() - 200) < 12 && middle.green() < 12,
                     qPrintable(middle.name()));
        }
    }

    void noThumbnail_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        QTest::newRow("damaged PNG")
            << QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(4000, '\x5a') << QString();
        // The claim is 400 million pixels, about 1.6 GB at four bytes each, while the data is a
        // few dozen bytes. The refusal has to come from the stated size.
        QTest::newRow("claims 20000 x 20000 pixels")
            << ClaimedPng(20000, 20000) << QStringLiteral("too large");
        QTest::newRow("not an image") << QByteArray("just text") << QString();
    }

    void noThumbnail()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        qs::FileContent inFile;
        inFile.path = Stored(bytes).toStdString();
        qs::FileContent inMemory;
        inMemory.bytes = bytes.toStdString();
        for (const qs::FileContent& source : {inFile, inMemory}) {
            std::string jpeg;
            std::string error;
            QVERIFY(!qs::Thumbnailer::Make(source, jpeg, error));
            QVERIFY(!error.empty());
            // Rows without a wording accept any reason, since a null string is contained in every
            // text; the check before this still demands that there is one.
            QVERIFY2(QString::fromStdString(error).contains(why), error.c_str());
            // A failed attempt must not leave partial output that a caller could mistake for a
            // thumbnail.
            QVERIFY(jpeg.empty());
        }
    }

    // SQLite's file store: thumbnails whose file is gone, and half-written ones.
    void orphansRemoved()
    {
        QTemporaryDir store;
        qs::FileStore files(store.path().toStdString());
        std::string error;
        // Has to come first: the files below are created directly in the store's folder, and
        // opening a file does not create its folder.
        QVERIFY2(files.Prepare(error), error.c_str());
        const QDir dir(store.filePath(QStringLiteral("files")));
        const auto touch = [&dir](const QString& name) {
            QFile file(dir.filePath(name));
            return file.open(QIODevice::WriteOnly);
        };
        const QString kept(32, QLatin1Char('a'));
        const QString gone(32, QLatin1Char('b'));
        // Two of the four must go: the thumbnail whose file is missing, and the .part file, which
        // is unfinished even though its original exists.
        for (const QString& name :
             {kept, kept + ".thumb.jpg", gone + ".thumb.jpg", kept + ".thumb.jpg.part"}) {
            QVERIFY(touch(name));
        }
        QCOMPARE(files.RemoveOrphanThumbnails(), 2);
        // entryList sorts by name by default, so the expected list can be written in a fixed
        // order.
        QCOMPARE(dir.entryList(QDir::Files), (QStringList{kept, kept + ".thumb.jpg"}));
    }

    // Off the caller's thread, kept by the storage (beside the file on SQLite, in the
    // database on PostgreSQL, where another process reads it); a file that failed once is
    // not tried again, and one deleted before its turn gets none.
    void queued()
    {
        const bool postgres = qgetenv("QUORVEL_TEST_STORAGE") == "postgresql";
        if (postgres && PgTestHost().empty()) {
            QSKIP("no PostgreSQL cluster (run it with ctest)");
        }
        QTemporaryDir data;
        const std::string database = postgres ? FreshPgDatabase() : std::string();
        std::string error;
        std::unique_ptr<qs::Storage> storage =
            qs::OpenStorage(database, data.path().toStdString(), error);
        QVERIFY2(storage, error.c_str());
        qs::Account account;
        account.login = "ann";
        qs::Project personal;
        personal.name = "Personal";
        personal.isPersonal = true;
        const std::int64_t accountId = storage->CreateAccount(account, personal);
        qs::Item item;
        item.accountId = accountId;
        item.projectId = storage->Projects(accountId).at(0).id;
        const std::int64_t itemId = storage->CreateItem(item);
        // Stores bytes in the order an upload needs: begin, write, then record, which gives the
        // id. The returned copy is what is later queued and looked up.
        const auto store = [&](const QByteArray& bytes) {
            const std::unique_ptr<qs::FileUpload> upload = storage->BeginFile();
            upload->Write(bytes.toStdString());
            qs::StoredFile file;
            file.itemId = itemId;
            file.contentType = "image/png";
            file.id = upload->Record(file);
            return file;
        };
        const qs::StoredFile good =
            store(Encoded(Filled(800, 600, QImage::Format_RGB32, Qt::blue), "PNG"));
        // Declared as image/png like the others although the bytes are no image, so the failure
        // appears only when the thumbnail is attempted.
        const qs::StoredFile bad = store("broken");
        const qs::StoredFile deleted =
            store(Encoded(Filled(80, 60, QImage::Format_RGB32, Qt::blue), "PNG"));
        // The file is deleted before it is queued, while the local copy still carries its id and
        // name. The queue therefore receives a file that no longer exists.
        QVERIFY(storage->DeleteFile(deleted.id));
        storage->RemoveStored(deleted.storedName);

        std::vector<std::string> lines;
        // Log lines may arrive from the worker's thread, hence the lock. The mutex and the lines
        // are declared before the thumbnailer and so are destroyed after it.
        std::mutex mutex;
        qs::Thumbnailer thumbs(*storage, [&](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        });
        thumbs.Queue(good);
        thumbs.Queue(bad);
        thumbs.Queue(deleted);
        // The first drain makes sure that the broken file has already failed when it is queued
        // again. Without it, the second request could be waiting beside the first and would prove
        // nothing about remembering failures.
        thumbs.Drain();
        thumbs.Queue(bad);
        thumbs.Drain();

        // A second storage on the same data takes the place of another process: a thumbnail it can
        // read was really stored and not just held by the first one.
        std::unique_ptr<qs::Storage> other =
            qs::OpenStorage(database, data.path().toStdString(), error);
        QVERIFY2(other, error.c_str());
        const std::optional<qs::FileContent> thumb = other->ReadThumbnail(good);
        QVERIFY(thumb);
        // PostgreSQL must hand over bytes without a path and SQLite a path, so the two values have
        // to agree.
        QCOMPARE(thumb->path.empty(), postgres);
        const QImage image = thumb->path.empty()
                                 ? QImage::fromData(QByteArray::fromStdString(thumb->bytes))
                                 : QImage(QString::fromStdString(thumb->path));
        // From 800 x 600 the factors are 0.325 and 0.3; the smaller gives 240 x 180.
        QCOMPARE(image.size(), QSize(240, 180));
        QVERIFY(!other->ReadThumbnail(bad));
        QVERIFY(!other->ReadThumbnail(deleted));
        // The broken file was queued twice but is logged once, and the deleted one adds no line.
        // Reading without the lock is fine here because the queue has been drained.
        QCOMPARE(lines.size(), std::size_t(1));
        QVERIFY(lines[0].rfind("no thumbnail for " + bad.storedName, 0) == 0);
    }
};

// No GUI application is needed, since QImage works without one.
QTEST_GUILESS_MAIN(TestThumbnailer)
#include "tst_thumbnailer.moc"
