// The web site in a real browser: headless Chromium opens the address the program makes
// for a remote sign-in and shows the account's items with their screenshots.

#include "server/server_fixture.h"
#include "service/account/create_account.h"
#include "service/account/remote_login_url.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <unistd.h>

namespace {

const QRgb kMagenta = qRgb(255, 0, 255);

int CountNear(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAbs(qRed(p) - qRed(colour)) < 16 && qAbs(qGreen(p) - qGreen(colour)) < 16 &&
                qAbs(qBlue(p) - qBlue(colour)) < 16) {
                ++n;
            }
        }
    }
    return n;
}

} // namespace

class TestWebSite : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerFixture> f;
    QTemporaryDir m_profile; // the browser's: cookies carry over from one run to the next
    QString m_chromium;
    QString m_itemId;
    QString m_fileId;

    // Runs the browser on `url` with `mode` (--dump-dom, or --screenshot=FILE); its stdout.
    QByteArray Browse(const QString& url, const QString& mode, const QString& extra = {})
    {
        QStringList args{
            QStringLiteral("--headless"), QStringLiteral("--disable-gpu"),
            QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
            QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
            QStringLiteral("--user-data-dir=") + m_profile.path(),
            // The service's certificate is made for this run only.
            QStringLiteral("--ignore-certificate-errors"), QStringLiteral("--window-size=1000,800"),
            mode, url};
        if (!extra.isEmpty()) {
            args.prepend(extra);
        }
        if (geteuid() == 0) {
            args.prepend(QStringLiteral("--no-sandbox"));
        }
        QProcess browser;
        browser.setProgram(m_chromium);
        browser.setArguments(args);
        browser.start();
        if (!browser.waitForFinished(60000)) {
            browser.kill();
            browser.waitForFinished();
            return {};
        }
        return browser.readAllStandardOutput();
    }

private slots:
    void initTestCase()
    {
        m_chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        QVERIFY2(!m_chromium.isEmpty(), "chromium is not installed (scripts/setup installs it)");
        f = std::make_unique<ServerFixture>();
        QVERIFY2(f->started, f->startError.c_str());
        auto comm = f->Comm();
        QCOMPARE(CreateAccount(comm.get(), QStringLiteral("ann"), QStringLiteral("ann@example.com"),
                               QStringLiteral("secret123")),
                 QString());
        f->client.SignedIn(QStringLiteral("ann"), QStringLiteral("secret123"));
        // The service's own domain, which the remote-login code is handed to.
        f->client.Configure(QStringLiteral("localhost"), 80);
        QString answer;
        QCOMPARE(
            comm->XmlRequest(HttpVerb::Post, QStringLiteral("items/create"),
                             ItemDocument(QStringLiteral("<script>alert(\"x\")</script> & <b>"),
                                          QStringLiteral("Personal"),
                                          QStringLiteral("Zopple - <img src=x onerror=y>")),
                             answer),
            0);
        m_itemId = ItemIdOf(answer);
        QCOMPARE(PostUpload(*comm, UploadBody(m_itemId.toStdString(), "zopple1.png", "image/png",
                                              SolidPng(200, 120, kMagenta))),
                 201);
        m_fileId = QString::number(f->Storage().Files(m_itemId.toLongLong()).at(0).id);
        f->app->Thumbnails().Drain();
        // Remote-login codes are handed out over TLS only.
        f->UseTls();
    }
    void cleanupTestCase() { f.reset(); }

    void remoteLoginShowsItemsEscaped()
    {
        auto comm = f->Comm();
        const QString url = GetRemoteLoginUrl(comm.get());
        const QString dom = QString::fromUtf8(Browse(url, QStringLiteral("--dump-dom")));
        QVERIFY2(dom.contains(QStringLiteral("Projects of ann")), qPrintable(dom));
        QVERIFY(dom.contains(QStringLiteral("<h2>Personal</h2>")));
        // The subject and the capture title are text, not markup.
        QVERIFY(dom.contains(
            QStringLiteral("<span class=\"subject\">&lt;script&gt;alert(\"x\")&lt;/script&gt; "
                           "&amp; &lt;b&gt;</span>")));
        QVERIFY(dom.contains(QStringLiteral("Zopple - &lt;img src=x onerror=y&gt;")));
        QVERIFY(!dom.contains(QStringLiteral("<script>")));
        QVERIFY(!dom.contains(QStringLiteral("<b>")));
        QVERIFY(dom.contains(QStringLiteral("<img class=\"thumb\" src=\"/files/") + m_fileId));
        QVERIFY(dom.contains(QStringLiteral("Screen 1280x1024")));

        // The code was used up; the same address now asks for a password.
        const QString again = QString::fromUtf8(Browse(url, QStringLiteral("--dump-dom")));
        QVERIFY2(again.contains(QStringLiteral("already been used")), qPrintable(again));
        QVERIFY(again.contains(QStringLiteral("name=\"password\"")));
    }

    // A sign-in link may name the item page to land on (the program's "Open" of a sent
    // item); any other page it names, on this site or another, lands on the projects.
    void remoteLoginLandsOnTheItem_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("onItem");
        QTest::newRow("the item") << QStringLiteral("/items/%1") << true;
        QTest::newRow("another site") << QStringLiteral("//evil.example/items/%1") << false;
        QTest::newRow("a file") << QStringLiteral("/files/%1") << false;
        QTest::newRow("not a number") << QStringLiteral("/items/%1x") << false;
    }

    void remoteLoginLandsOnTheItem()
    {
        QFETCH(QString, page);
        QFETCH(bool, onItem);
        auto comm = f->Comm();
        const QString url = GetRemoteLoginUrl(comm.get(), page.arg(m_itemId));
        QVERIFY(url.contains(QStringLiteral("&return_to=/")));
        const QString dom = QString::fromUtf8(Browse(url, QStringLiteral("--dump-dom")));
        QCOMPARE(dom.contains(QStringLiteral("<h1 class=\"subject\">")), onItem);
        QCOMPARE(dom.contains(QStringLiteral("Projects of ann")), !onItem);
    }

    // The rendered pages show the uploaded screenshot: its colour fills the thumbnail on
    // the projects page and the full image on the item page.
    void screenshotsRendered_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("minPixels");
        QTest::newRow("projects, thumbnail") << QStringLiteral("/projects") << 200 * 120 * 9 / 10;
        QTest::newRow("item page, full image") << QStringLiteral("/items/") << 200 * 120 * 9 / 10;
    }

    void screenshotsRendered()
    {
        QFETCH(QString, page);
        QFETCH(int, minPixels);
        // Signs the browser in again (its cookie may be gone with the previous test's run).
        auto comm = f->Comm();
        QVERIFY(!Browse(GetRemoteLoginUrl(comm.get()), QStringLiteral("--dump-dom")).isEmpty());
        const QString path = page == QStringLiteral("/items/") ? page + m_itemId : page;
        const QString shot = m_profile.filePath(QStringLiteral("shot.png"));
        QFile::remove(shot);
        Browse(QStringLiteral("https://localhost:%1%2").arg(f->HttpsPort()).arg(path),
               QStringLiteral("--screenshot=") + shot);
        const QImage image(shot);
        QVERIFY2(!image.isNull(), "no screenshot");
        const int magenta = CountNear(image, kMagenta);
        QVERIFY2(magenta >= minPixels, qPrintable(QString::number(magenta)));
    }

    // Bytes the browser read from its sockets while it loaded and drew `path`, as its
    // network log counts them.
    qint64 BytesToShow(const QString& path)
    {
        const QString log = m_profile.filePath(QStringLiteral("net.json"));
        const QString shot = m_profile.filePath(QStringLiteral("bytes.png"));
        QFile::remove(log);
        Browse(QStringLiteral("https://localhost:%1%2").arg(f->HttpsPort()).arg(path),
               QStringLiteral("--screenshot=") + shot, QStringLiteral("--log-net-log=") + log);
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly)) {
            return -1;
        }
        // A log cut short at the browser's exit lacks its closing brackets.
        QByteArray text = file.readAll().trimmed();
        QJsonParseError error;
        QJsonObject root = QJsonDocument::fromJson(text, &error).object();
        if (error.error != QJsonParseError::NoError) {
            if (text.endsWith(',')) {
                text.chop(1);
            }
            root = QJsonDocument::fromJson(text + "]}").object();
        }
        const int received = root.value(QStringLiteral("constants"))
                                 .toObject()
                                 .value(QStringLiteral("logEventTypes"))
                                 .toObject()
                                 .value(QStringLiteral("SOCKET_BYTES_RECEIVED"))
                                 .toInt(-1);
        qint64 bytes = 0;
        for (const QJsonValue event : root.value(QStringLiteral("events")).toArray()) {
            const QJsonObject e = event.toObject();
            if (e.value(QStringLiteral("type")).toInt() == received) {
                bytes += e.value(QStringLiteral("params"))
                             .toObject()
                             .value(QStringLiteral("byte_count"))
                             .toInteger();
            }
        }
        return received < 0 ? -1 : bytes;
    }

    // A big screenshot's thumbnail fits the box of the projects page, keeps its shape and
    // is what that page loads; the item page shows the full image.
    void thumbnailsOnTheProjectsPage()
    {
        QImage noise(1200, 900, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x) {
                line[x] = 0xff000000u | (QRandomGenerator::global()->generate() & 0xffffffu);
            }
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        noise.save(&buffer, "PNG");
        f->UsePlainHttp();
        auto comm = f->Comm();
        QString answer;
        QCOMPARE(comm->XmlRequest(HttpVerb::Post, QStringLiteral("items/create"),
                                  ItemDocument(QStringLiteral("Big"), QStringLiteral("Personal")),
                                  answer),
                 0);
        const QString item = ItemIdOf(answer);
        QCOMPARE(PostUpload(*comm, UploadBody(item.toStdString(), "big.png", "image/png",
                                              png.toStdString())),
                 201);
        f->app->Thumbnails().Drain();
        const qs::StoredFile big = f->Storage().Files(item.toLongLong()).at(0);
        const QByteArray thumb = f->Thumbnail(big);
        QCOMPARE(QImage::fromData(thumb).size(), QSize(240, 180));
        QVERIFY(thumb.size() < png.size() / 20);

        f->UseTls();
        comm = f->Comm();
        QVERIFY(!Browse(GetRemoteLoginUrl(comm.get()), QStringLiteral("--dump-dom")).isEmpty());
        const QString projects = QString::fromUtf8(
            Browse(QStringLiteral("https://localhost:%1/projects").arg(f->HttpsPort()),
                   QStringLiteral("--dump-dom")));
        const QString src = QStringLiteral("src=\"/files/%1").arg(big.id);
        QVERIFY2(projects.contains(src + QStringLiteral("/thumb\"")), qPrintable(projects));
        const QString page = QString::fromUtf8(
            Browse(QStringLiteral("https://localhost:%1/items/%2").arg(f->HttpsPort()).arg(item),
                   QStringLiteral("--dump-dom")));
        QVERIFY2(page.contains(src + QStringLiteral("\"")), qPrintable(page));

        // The same page with the thumbnails gone shows the full images again.
        const qint64 withThumbnails = BytesToShow(QStringLiteral("/projects"));
        QVERIFY(f->DropThumbnails());
        QVERIFY(f->Thumbnail(big).isEmpty());
        const qint64 withoutThumbnails = BytesToShow(QStringLiteral("/projects"));
        // That page asked for the missing thumbnails again (as for screenshots stored
        // before thumbnails were made).
        f->app->Thumbnails().Drain();
        QCOMPARE(QImage::fromData(f->Thumbnail(big)).size(), QSize(240, 180));
        qInfo("projects page: %lld bytes with thumbnails, %lld without (a %lld-byte screenshot)",
              withThumbnails, withoutThumbnails, qint64(png.size()));
        QVERIFY(withThumbnails > 0);
        QVERIFY(withoutThumbnails > png.size());
        QVERIFY(withThumbnails * 10 < withoutThumbnails);
    }

    void filesOnlyForTheirOwner()
    {
        // Without the session cookie a stored image is not there.
        HttpSessionOptions options;
        options.connectTo = {"localhost:443:127.0.0.1:" + std::to_string(f->HttpsPort())};
        HttpSession session(options);
        auto connection = session.OpenConnection("localhost", 443, f->app->CaFile());
        auto request = connection->OpenRequest(HttpVerb::Get, "/files/" + m_fileId.toStdString(),
                                               0x00800000u /* TLS */);
        QVERIFY(request->Send());
        QCOMPARE(request->Status(), 404);
    }
};

QTEST_GUILESS_MAIN(TestWebSite)
#include "tst_web_site.moc"
