// The multipart reader of uploads: the program's own body, and the ways a body can be
// broken.

#include "http/multipart.h"
#include "server/server_fixture.h"

#include <QTest>

class TestMultipart : public QObject
{
    Q_OBJECT

private slots:
    void boundary_data()
    {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("boundary");
        QTest::newRow("the program's")
            << "multipart/form-data; boundary=----------hhhhhhhhddddddsssssss"
            << "----------hhhhhhhhddddddsssssss";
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
        const std::string file("\r\n--not the end\r\n\0bytes", 24);
        const std::string body = UploadBody("42", "zopple1.png", "image/png", file);
        const auto parts = qs::ParseMultipart(body, kBoundary);
        QVERIFY(parts);
        QCOMPARE(parts->size(), std::size_t(2));
        QCOMPARE((*parts)[0].name, std::string("item_id"));
        QVERIFY(!(*parts)[0].hasFileName);
        QCOMPARE(std::string((*parts)[0].data), std::string("42"));
        QCOMPARE((*parts)[1].name, std::string("screenshot_file"));
        QCOMPARE((*parts)[1].fileName, std::string("zopple1.png"));
        QCOMPARE((*parts)[1].contentType, std::string("image/png"));
        QCOMPARE(std::string((*parts)[1].data), file);
    }

    void emptyItemId()
    {
        const auto parts = qs::ParseMultipart(UploadBody("", "a.jpg", "image/jpg", "x"), kBoundary);
        QVERIFY(parts);
        QVERIFY((*parts)[0].data.empty());
    }

    void broken_data()
    {
        QTest::addColumn<QByteArray>("body");
        const std::string good = UploadBody("1", "a.png", "image/png", "bytes");
        QTest::newRow("no closing delimiter")
            << QByteArray::fromStdString(good.substr(0, good.size() - 40));
        QTest::newRow("cut in the headers")
            << QByteArray::fromStdString(good.substr(0, good.find("filename")));
        QTest::newRow("preamble") << QByteArray::fromStdString("hello\r\n" + good);
        QTest::newRow("other boundary") << QByteArray(
            "--other\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--other--");
        QTest::newRow("part without disposition") << QByteArray::fromStdString(
            "--" + std::string(kBoundary) + "\r\nContent-Type: text/plain\r\n\r\nx\r\n--" +
            kBoundary + "--\r\n");
        QTest::newRow("disposition without name") << QByteArray::fromStdString(
            "--" + std::string(kBoundary) + "\r\nContent-Disposition: form-data\r\n\r\nx\r\n--" +
            kBoundary + "--\r\n");
        QTest::newRow("unclosed quote in disposition") << QByteArray::fromStdString(
            "--" + std::string(kBoundary) +
            "\r\nContent-Disposition: form-data; name=\"a\r\n\r\nx\r\n--" + kBoundary + "--\r\n");
        std::string many;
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
        QVERIFY(!qs::ParseMultipart(body.toStdString(), kBoundary));
    }
};

QTEST_GUILESS_MAIN(TestMultipart)
#include "tst_multipart.moc"
