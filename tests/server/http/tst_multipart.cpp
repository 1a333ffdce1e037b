// The multipart reader of uploads: the program's own body, and the ways a body can be
// broken.

#include "http/multipart.h"
#include "http/multipart_reader.h"
#include "server/server_fixture.h"

#include <QTest>

namespace {

// Owns its strings, so data can grow as the bytes of a part arrive and the result outlives the
// reader, which is gone once ReadInPieces returns.
struct ReadPart
{
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string data;
};

// The body fed to the piecewise reader in pieces of `piece` bytes: its parts, or nothing
// when it was not a whole well-formed body.
std::optional<std::vector<ReadPart>> ReadInPieces(const std::string& body, std::size_t piece)
{
    std::vector<ReadPart> parts;
    // The first callback opens a part with empty data and the second appends to the newest one.
    // parts.back() therefore relies on a part being announced before any of its bytes are handed
    // over.
    qs::MultipartReader reader(kBoundary,
                               {[&](const qs::FormPart& p) {
                                    parts.push_back({p.name, p.fileName, p.contentType, {}});
                                },
                                [&](std::string_view b) { parts.back().data += b; },
                                {}});
    // substr shortens the last piece to what is left, so a piece larger than the body passes it
    // whole. piece must not be 0, or the loop would never advance. An empty body is never fed at
    // all, which leaves the verdict to Complete().
    for (std::size_t at = 0; at < body.size(); at += piece) {
        reader.Feed(std::string_view(body).substr(at, piece));
    }
    // Parts gathered before the fault are dropped, so a caller cannot take half a body for a whole
    // one.
    if (!reader.Complete()) {
        return std::nullopt;
    }
    return parts;
}

} // namespace

class TestMultipart : public QObject
{
    Q_OBJECT

private slots:
    // An empty expected boundary means that the header gives none that can be used.
    void boundary_data()
    {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("boundary");
        QTest::newRow("the program's")
            << "multipart/form-data; boundary=----------hhhhhhhhddddddsssssss"
            << "----------hhhhhhhhddddddsssssss";
        // The quotes are taken off and the space between them stays.
        QTest::newRow("quoted") << "multipart/form-data; boundary=\"a b\""
                                << "a b";
        QTest::newRow("type in capitals") << "Multipart/Form-Data; boundary=x"
                                          << "x";
        QTest::newRow("another type") << "multipart/mixed; boundary=x"
                                      << "";
        QTest::newRow("no boundary") << "multipart/form-data"
                                     << "";
        QTest::newRow("empty boundary") << "multipart/form-data; boundary="
                                        << "";
        // One character over the limit the row is named after, so the value is refused outright,
        // not shortened.
        QTest::newRow("longer than 70")
            << "multipart/form-data; boundary=" + QString(71, 'b') << "";
    }

    void boundary()
    {
        QFETCH(QString, contentType);
        QFETCH(QString, boundary);
        QCOMPARE(QString::fromStdString(qs::MultipartBoundary(contentType.toStdString())),
                 boundary);
    }

    void programsBody()
    {
        // The length is given because the data holds a NUL, at which a plain C string would end.
        // The 24 bytes are the 23 written ones and the literal's own terminator. The CRLF and two
        // dashes begin like a delimiter, yet must come back as data.
        const std::string file("\r\n--not the end\r\n\0bytes", 24);
        const std::string body = UploadBody("42", "zopple1.png", "image/png", file);
        const auto parts = qs::ParseMultipart(body, kBoundary);
        QVERIFY(parts);
        QCOMPARE(parts->size(), std::size_t(2));
        QCOMPARE((*parts)[0].name, std::string("item_id"));
        // A field without a filename parameter is told from a file by this flag.
        QVERIFY(!(*parts)[0].hasFileName);
        QCOMPARE(std::string((*parts)[0].data), std::string("42"));
        QCOMPARE((*parts)[1].name, std::string("screenshot_file"));
        QCOMPARE((*parts)[1].fileName, std::string("zopple1.png"));
        QCOMPARE((*parts)[1].contentType, std::string("image/png"));
        QCOMPARE(std::string((*parts)[1].data), file);
        // Read piece by piece, however the pieces fall on the delimiters, the same parts.
        for (std::size_t piece : {1, 2, 3, 7, 31, 64, 4096}) {
            // Pieces of 1 byte split every delimiter and header line at each possible place, while
            // 4096 exceeds this body and hands it over in one call.
            const auto read = ReadInPieces(body, piece);
            QVERIFY(read);
            QCOMPARE(read->size(), std::size_t(2));
            QCOMPARE((*read)[0].data, std::string("42"));
            QCOMPARE((*read)[1].fileName, std::string("zopple1.png"));
            QCOMPARE((*read)[1].contentType, std::string("image/png"));
            QCOMPARE((*read)[1].data, file);
        }
    }

    void emptyItemId()
    {
        // With no value, the blank line after the headers is followed at once by the next
        // delimiter's CRLF. That must still give a part, with empty data.
        const auto parts = qs::ParseMultipart(UploadBody("", "a.jpg", "image/jpg", "x"), kBoundary);
        QVERIFY(parts);
        QVERIFY((*parts)[0].data.empty());
    }

    void broken_data()
    {
        QTest::addColumn<QByteArray>("body");
        const std::string good = UploadBody("1", "a.png", "image/png", "bytes");
        // After the data come CRLF and two dashes, the boundary of 31 bytes, then two dashes and
        // CRLF: 39 bytes. Cutting 40 takes the whole closing delimiter and the last data byte,
        // leaving "byte".
        QTest::newRow("no closing delimiter")
            << QByteArray::fromStdString(good.substr(0, good.size() - 40));
        // The first part is whole here; the cut falls inside the second part's Content-Disposition
        // line, before the blank line that would end its headers.
        QTest::newRow("cut in the headers")
            << QByteArray::fromStdString(good.substr(0, good.find("filename")));
        // MIME lets text stand before the first delimiter, but this reader must refuse it.
        QTest::newRow("preamble") << QByteArray::fromStdString("hello\r\n" + good);
        // Well formed in itself, so only the mismatch with kBoundary can make it fail.
        QTest::newRow("other boundary") << QByteArray(
            "--other\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--other--");
        QTest::newRow("part without disposition") << QByteArray::fromStdString(
            "--" + std::string(kBoundary) + "\r\nContent-Type: text/plain\r\n\r\nx\r\n--" +
            kBoundary + "--\r\n");
        QTest::newRow("disposition without name") << QByteArray::fromStdString(
            "--" + std::string(kBoundary) + "\r\nContent-Disposition: form-data\r\n\r\nx\r\n--" +
            kBoundary + "--\r\n");
        // The header line ends before the quote is closed, so the name has no certain end.
        QTest::newRow("unclosed quote in disposition") << QByteArray::fromStdString(
            "--" + std::string(kBoundary) +
            "\r\nContent-Disposition: form-data; name=\"a\r\n\r\nx\r\n--" + kBoundary + "--\r\n");
        std::string many;
        // Each part is valid and the body is properly closed below, which leaves the number of
        // parts as the only ground for refusal.
        for (int i = 0; i < 17; ++i) {
            many += "--" + std::string(kBoundary) +
                    "\r\nContent-Disposition: form-data; name=\"p\"\r\n\r\nx\r\n";
        }
        QTest::newRow("17 parts") << QByteArray::fromStdString(many + "--" + kBoundary + "--\r\n");
        QTest::newRow("empty") << QByteArray();
    }

    void broken()
    {
        QFETCH(QByteArray, body);
        // Both ways of reading must refuse the same bodies, whatever the piece size.
        QVERIFY(!qs::ParseMultipart(body.toStdString(), kBoundary));
        for (std::size_t piece : {1, 5, 4096}) {
            QVERIFY(!ReadInPieces(body.toStdString(), piece));
        }
    }
};

QTEST_GUILESS_MAIN(TestMultipart)
#include "tst_multipart.moc"
