/*
 * Drives the delivery code end to end against a local HTTP server that records the requests it
 * gets and plays back prepared answers. A test queues the answers, builds a project and a set of
 * pictures, sends them, and then checks the result code, the message boxes and the recorded
 * requests byte for byte. The traffic has a fixed order: a probe of the project list, the request
 * that creates the item, then one upload per picture and perhaps one for an attachment. Answers
 * therefore have to be queued in that order, before anything is sent. Some tests skip the full
 * path and call the upload functions or the multipart body directly.
 */
#include "delivery/delivery.h"
#include "delivery/local_outputs.h"
#include "delivery/multipart_body.h"
#include "delivery/send_to_project.h"
#include "delivery/upload.h"
#include "delivery_fixture.h"
#include "platform/imagecodec/image_encoder.h"
#include "service/product_version.h"

#include <QTemporaryDir>
#include <QTest>

using Answer = TestHttpServer::Answer;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// Fields other than status and body keep their defaults, so a test that needs a stall or a raw
// reply sets those on the returned object.
Answer Status(int status, std::string body = {})
{
    Answer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

// The id element carries an attribute, so finding 42 here shows that the lookup accepts more than
// a bare id tag.
const char kCreated[] = "<?xml version=\"1.0\"?><item><id type=\"integer\">42</id></item>";

// The requests after the connection's probe of the project list.
std::vector<TestHttpServer::Request> Delivered(const TestHttpServer& server)
{
    // This is a local copy, so removing the probe leaves the server's own record as it was. At
    // most one leading request is dropped. After that, index 0 is the item request and index 1 the
    // first upload, and the tests below index on that basis.
    std::vector<TestHttpServer::Request> requests = server.Requests();
    if (!requests.empty() && requests.front().target == "/summary/active_projects.xml") {
        requests.erase(requests.begin());
    }
    return requests;
}

// A service that accepts the probe, creates the item with `created` and answers the
// uploads with `uploads` in turn (201 once they run out).
void Serve(TestHttpServer& server, const std::string& created, std::vector<Answer> uploads = {})
{
    // Answers are used up in queue order, so the probe's 200 has to come first. With uploads {201,
    // 500}, the first screenshot gets 201 and the second 500. Any later request gets the default
    // 201, which is why a test can send more uploads than it lists.
    server.Enqueue(Status(200));
    server.Enqueue(Status(200, created));
    for (Answer& a : uploads) {
        server.Enqueue(std::move(a));
    }
    server.SetDefault(Status(201));
}

} // namespace

// Most tests are pairs: the function ending in _data fills a table, and its partner runs once per
// row with a new server and connection. Nothing carries over between rows.
class TestSendToProject : public QObject
{
    Q_OBJECT

    struct Sender
    {
        // Members are destroyed in reverse order, so comm goes first, while the server, the
        // fixture and the dialog it may refer to still exist. The context holds plain pointers to
        // f.messages and saveDialog, so those also have to outlive any send.
        TestHttpServer server;
        ServiceFixture f;
        ScriptedSaveDialog saveDialog;
        DeliveryContext context;
        std::unique_ptr<CInetComm> comm;

        explicit Sender(bool tls = false) : server(tls)
        {
            if (tls) {
                // Port 443 is the one port that speaks TLS: map it to the test server.
                f.SignedIn();
                f.Configure(QStringLiteral("localhost"), 443);
                // The settings have to be in place before the context and the connection are built
                // from them below.
                settings::WriteString(f.profile, settings::kServerCaFile, server.CaFile());
                ServiceContext serviceContext = f.Context(server);
                serviceContext.connectTo = {"localhost:443:127.0.0.1:" +
                                            std::to_string(server.Port())};
                context.messages = &f.messages;
                context.saveDialog = &saveDialog;
                // A fixed size makes the screen_size element predictable. Without it the expected
                // item documents would depend on the machine's display.
                context.screenSize = [] { return QSize(1280, 1024); };
                comm = std::make_unique<CInetComm>(serviceContext);
                return;
            }
            f.UseServer(server);
            context.messages = &f.messages;
            context.saveDialog = &saveDialog;
            context.screenSize = [] { return QSize(1280, 1024); };
            comm = std::make_unique<CInetComm>(f.Context(server));
        }
        int Send(const std::vector<CPicture*>* pictures, CProject& project,
                 const QString& subject = QStringLiteral("Quorvel"), const QString& attachment = {},
                 const CProductVersion* version = nullptr)
        {
            // The description is always empty here, which is why the expected documents contain a
            // bare description element. The project is passed by reference and must not be null,
            // while pictures and version may be.
            CDelivery delivery(context);
            return delivery.SendToProject(comm.get(), subject, QString(), pictures, attachment,
                                          &project, version);
        }
    };

private slots:
    void init()
    {
        // Qt Test calls init before every test function and every data row. HTTP clients commonly
        // read these variables, and one set on the build machine could send requests to a proxy
        // instead of the local server. Both spellings are cleared because either may be honoured.
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            qunsetenv(name);
        }
    }

    // Only the exact names are local targets; everything else is a service project.
    void dispatchByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("local");
        QTest::newRow("Email") << QStringLiteral("Email") << true;
        QTest::newRow("Save") << QStringLiteral("Save") << true;
        QTest::newRow("Print") << QStringLiteral("Print") << true;
        QTest::newRow("email") << QStringLiteral("email") << false;
        QTest::newRow("EMAIL") << QStringLiteral("EMAIL") << false;
        // The trailing blank shows that the name is compared without trimming, so this one goes to
        // the service.
        QTest::newRow("Save and a blank") << QStringLiteral("Save ") << false;
        QTest::newRow("print") << QStringLiteral("print") << false;
        QTest::newRow("twitter") << QStringLiteral("twitter") << false;
    }

    void dispatchByName()
    {
        QFETCH(QString, name);
        QFETCH(bool, local);
        Sender s;
        Serve(s.server, kCreated);
        auto project = MakeProject(name);
        // A null list: e-mail and print refuse it, Save asks (and is cancelled here).
        const int result = s.Send(nullptr, *project);
        const auto requests = Delivered(s.server);
        if (local) {
            // The unfiltered list is used on purpose: a local target must not even cause the
            // probe, and Delivered would hide one.
            QVERIFY(s.server.Requests().empty());
            // With a null list each local target has its own outcome: Email returns 3, Save
            // returns 0 because a cancelled dialog is not an error, and Print returns
            // kOutputFailed.
            QCOMPARE(result, name == QLatin1String("Email")  ? 3
                             : name == QLatin1String("Save") ? 0
                                                             : delivery::kOutputFailed);
            QCOMPARE(s.saveDialog.asked, name == QLatin1String("Save") ? 1 : 0);
        } else {
            QCOMPARE(result, 0);
            // A null list has nothing to upload, so creating the item is the whole exchange.
            QCOMPARE(requests.size(), std::size_t(1));
            QCOMPARE(requests[0].method, std::string("POST"));
            QCOMPARE(requests[0].target, std::string("/items/create"));
            QVERIFY(requests[0].body.find("<name>" + name.toStdString() + "</name>") !=
                    std::string::npos);
        }
    }

    void itemDocument_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<int>("pictures"); // -1: a null list
        QTest::addColumn<int>("version");  // -1: none
        QTest::addColumn<std::string>("expected");
        const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
        // A null list leaves browsercaps empty. The empty list in the last row still writes the
        // program name there, so the two cases differ even though both report 0 attachments.
        QTest::newRow("null list")
            << QStringLiteral("Quorvel") << -1 << -1
            << declaration +
                   "<item><description/><priority type=\"boolean\" nil=\"true\"/>"
                   "<subject>Quorvel</subject><browsercaps/><attachments>0</attachments>"
                   "<screen_size>1280x1024</screen_size><project><name>Bugs &amp; more</name>"
                   "</project></item>";
        // Markup characters are escaped in the subject, and the ampersand in the project name is
        // escaped in every row. The picture's name app0.exe comes from the loop in the test below,
        // and the version element appears only when a version is passed.
        QTest::newRow("escapes, one picture, a version")
            << QStringLiteral("a<b>&c") << 1 << 17
            << declaration +
                   "<item><description/><priority type=\"boolean\" nil=\"true\"/>"
                   "<subject>a&lt;b&gt;&amp;c</subject><browsercaps>Zopple - app0.exe"
                   "</browsercaps><attachments>1</attachments><screen_size>1280x1024"
                   "</screen_size><product_version_id>17</product_version_id><project><name>"
                   "Bugs &amp; more</name></project></item>";
        // The expected literal is split after \x9f because a hex escape takes in every hex digit
        // that follows it. The letter e is one, so without the split it would become part of the
        // escape.
        QTest::newRow("UTF-8, empty list")
            << QString::fromUtf8("Grüße ✓") << 0 << -1
            << declaration +
                   "<item><description/><priority type=\"boolean\" nil=\"true\"/>"
                   "<subject>Gr\xc3\xbc\xc3\x9f"
                   "e \xe2\x9c\x93</subject><browsercaps>Zopple</browsercaps><attachments>0"
                   "</attachments><screen_size>1280x1024</screen_size><project><name>Bugs "
                   "&amp; more</name></project></item>";
    }

    void itemDocument()
    {
        QFETCH(QString, subject);
        QFETCH(int, pictures);
        QFETCH(int, version);
        QFETCH(std::string, expected);
        Sender s;
        Serve(s.server, kCreated);
        PictureSet set;
        // For -1 the loop does not run, just as for 0. The two cases are told apart only in the
        // call below, where -1 becomes a null pointer.
        for (int i = 0; i < pictures; ++i) {
            set.Add(QStringLiteral("app%1.exe").arg(i));
        }
        CProductVersion productVersion;
        // A row without a version stores -1 here, but the value is not sent, because the call then
        // passes null instead of this object.
        productVersion.m_nId = version;
        auto project = MakeProject(QStringLiteral("Bugs & more"));
        QCOMPARE(s.Send(pictures < 0 ? nullptr : &set.list, *project, subject, {},
                        version < 0 ? nullptr : &productVersion),
                 0);
        const auto requests = Delivered(s.server);
        // Each picture adds one upload to the item request: -1 and 0 give one request, 1 gives
        // two.
        QCOMPARE(requests.size(), std::size_t(1 + std::max(pictures, 0)));
        QCOMPARE(requests[0].body, expected);
        // The length counts bytes, not characters. In the UTF-8 row the umlaut and the sharp s
        // take two bytes each and the check mark three, so a count of characters would be too
        // small.
        QCOMPARE(requests[0].Header("Content-Length"), std::to_string(expected.size()));
    }

    void browserCaps_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("caps");
        QTest::newRow("empty list") << QStringList() << QStringLiteral("Zopple");
        QTest::newRow("one") << QStringList{QStringLiteral("iexplore.exe (11)")}
                             << QStringLiteral("Zopple - iexplore.exe (11)");
        // A picture with an empty name still counts as an entry, so the separator is written with
        // nothing after it. Only an empty list leaves the separator out.
        QTest::newRow("one without a name")
            << QStringList{QString()} << QStringLiteral("Zopple - ");
        QTest::newRow("same program three times")
            << QStringList{QStringLiteral("a.exe"), QStringLiteral("a.exe"),
                           QStringLiteral("a.exe")}
            << QStringLiteral("Zopple - a.exe");
        // Duplicates are dropped but the order of first appearance stays: a, b, a becomes a, b. A
        // sorted set would give the same text for this row, but not for the case-sensitive row
        // below, where a.exe comes before A.exe.
        QTest::newRow("first occurrences in order")
            << QStringList{QStringLiteral("a.exe"), QStringLiteral("b.exe"),
                           QStringLiteral("a.exe")}
            << QStringLiteral("Zopple - a.exe, b.exe");
        QTest::newRow("case matters")
            << QStringList{QStringLiteral("a.exe"), QStringLiteral("A.exe")}
            << QStringLiteral("Zopple - a.exe, A.exe");
    }

    void browserCaps()
    {
        QFETCH(QStringList, names);
        PictureSet set;
        for (const QString& name : names) {
            set.Add(name);
        }
        // QTEST compares with the caps column of the current row, so that column needs no QFETCH.
        QTEST(delivery::GetBrowserCaps(&set.list), "caps");
        QCOMPARE(delivery::GetBrowserCaps(nullptr), QString());
    }

    // The id reaches the upload's item_id field.
    void itemIdFromTheAnswer_data()
    {
        QTest::addColumn<std::string>("answer");
        QTest::addColumn<std::string>("id");
        QTest::newRow("typed id element") << std::string(kCreated) << std::string("42");
        // The search stops at the first end tag, so a nested id later in the answer does not
        // replace 7.
        QTest::newRow("first of two")
            << std::string("<item><id>7</id><x><id>8</id></x></item>") << std::string("7");
        // With no opening tag, everything before the end tag is taken as the id, giving abc.
        QTest::newRow("no element, text before the end tag")
            << std::string("abc</id>") << std::string("abc");
        // Without an end tag the id is empty, even though 9 can be read in the answer.
        QTest::newRow("no end tag") << std::string("<item><id>9</item>") << std::string();
        QTest::newRow("empty answer") << std::string() << std::string();
    }

    void itemIdFromTheAnswer()
    {
        QFETCH(std::string, answer);
        QFETCH(std::string, id);
        Sender s;
        Serve(s.server, answer);
        PictureSet set;
        set.Add(QStringLiteral("a.exe"));
        auto project = MakeProject(QStringLiteral("Bugs"));
        // An id that cannot be found is not an error: the item counts as created, the picture is
        // still uploaded with an empty item_id, and the result stays 0.
        QCOMPARE(s.Send(&set.list, *project), 0);
        const auto requests = Delivered(s.server);
        QCOMPARE(requests.size(), std::size_t(2));
        const UploadParts parts = SplitUpload(requests[1].body);
        QVERIFY(parts.wellFormed);
        QCOMPARE(parts.itemId, id);
    }

    // The upload's request and body byte for byte, and the image it carries.
    void screenshotUpload_data()
    {
        QTest::addColumn<bool>("usePng");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("personal");
        // The PNG rows compare decoded pixels, so the quality of 50 has no bearing on what they
        // expect.
        QTest::newRow("png") << true << 50 << false;
        QTest::newRow("png with the logo") << true << 50 << true;
        QTest::newRow("jpeg at quality 0") << false << 0 << false;
        QTest::newRow("jpeg, quality above 100") << false << 250 << false;
    }

    void screenshotUpload()
    {
        QFETCH(bool, usePng);
        QFETCH(int, quality);
        QFETCH(bool, personal);
        Sender s;
        Serve(s.server, kCreated);
        PictureSet set;
        // The picture is kept so that the decoded upload can be compared with it. A size that is
        // not square would also expose swapped width and height.
        CPicture* picture = set.Add(QStringLiteral("a.exe"), QSize(300, 200));
        auto project = MakeProject(QStringLiteral("Bugs"), usePng);
        project->m_nJpegCompression = quality;
        project->m_bIsPersonal = personal;
        QCOMPARE(s.Send(&set.list, *project), 0);

        const auto requests = Delivered(s.server);
        QCOMPARE(requests.size(), std::size_t(2));
        const TestHttpServer::Request& upload = requests[1];
        QCOMPARE(upload.method, std::string("POST"));
        QCOMPARE(upload.target, std::string("/items/uploadss"));
        // Equal connection values mean the upload went out on the socket the item request had
        // opened, not on a new one.
        QCOMPARE(upload.connection, requests[0].connection);
        // The three headers exactly as given: no blank after the colon.
        for (const std::string& line :
             {std::string("\r\nAccept:text/xml\r\n"),
              std::string("\r\nContent-Type:multipart/form-data; "
                          "boundary=----------hhhhhhhhddddddsssssss\r\n"),
              "\r\nContent-Length:" + std::to_string(upload.body.size()) + "\r\n"}) {
            QVERIFY2(upload.head.find(line) != std::string::npos, upload.head.c_str());
        }
        // The body's length is known before sending, so it is announced with Content-Length.
        // Having both headers would leave the length ambiguous to a receiver.
        QVERIFY(!upload.HasHeader("Transfer-Encoding"));

        const UploadParts parts = SplitUpload(upload.body);
        QVERIFY(parts.wellFormed);
        QCOMPARE(parts.itemId, std::string("42"));
        QCOMPARE(parts.disposition,
                 std::string("Content-Disposition: form-data; name=\"screenshot_file\"; "
                             "filename=\"zopple1.") +
                     (usePng ? "png" : "jpg") + "\"");
        // The JPEG type is spelled image/jpg, not the registered image/jpeg, and the comparison is
        // exact.
        QCOMPARE(parts.contentType,
                 std::string("Content-Type: ") + (usePng ? "image/png" : "image/jpg"));
        const QImage decoded = Decode(parts.file, usePng ? "png" : "jpeg");
        QCOMPARE(decoded.size(), QSize(300, 200));
        if (usePng) {
            // PNG is lossless, so its pixels can be compared directly once both images have the
            // same format. JPEG changes pixels, so that branch compares the encoded file instead.
            QCOMPARE(decoded.convertToFormat(QImage::Format_ARGB32), Expected(*picture, personal));
        } else {
            // The quality is clamped to 0..100: the file is the one written at that bound.
            std::string bound;
            QVERIFY(imagecodec::EncodeImage(*picture->Flatten(false), imagecodec::EncoderId::Jpeg,
                                            {std::clamp(quality, 0, 100)}, bound));
            // For quality 250 the reference file is written at 100, and for 0 at 0, so a match
            // shows which quality was used. Comparing a bool keeps a mismatch from printing two
            // binary files.
            QCOMPARE(parts.file == bound, true);
        }
    }

    void uploadNumbering_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<std::string>("name");
        QTest::newRow("3") << 3 << std::string("zopple3.png");
        // Only a positive number becomes part of the name: 3 gives zopple3.png, while 0 and -1
        // both give zopple.png.
        QTest::newRow("0") << 0 << std::string("zopple.png");
        QTest::newRow("-1") << -1 << std::string("zopple.png");
    }

    void uploadNumbering()
    {
        QFETCH(int, number);
        QFETCH(std::string, name);
        Sender s;
        Serve(s.server, kCreated);
        QString answer;
        // The upload functions send over an existing connection and do not open one, so a request
        // has to come first. Without it UploadScreenshot would send nothing and return 2.
        QCOMPARE(
            s.comm->XmlRequest(HttpVerb::Post, QStringLiteral("items/create"), QString(), answer),
            0);
        PictureSet set;
        auto project = MakeProject(QStringLiteral("Bugs"));
        QCOMPARE(delivery::UploadScreenshot(s.comm.get(), QString(), set.Add(QString()),
                                            project.get(), number),
                 0);
        const auto requests = Delivered(s.server);
        const UploadParts parts = SplitUpload(requests.back().body);
        QVERIFY(parts.wellFormed);
        // An empty item id still has its line: an empty one.
        QCOMPARE(parts.itemId, std::string());
        QCOMPARE(parts.disposition, "Content-Disposition: form-data; name=\"screenshot_file\"; "
                                    "filename=\"" +
                                        name + "\"");
    }

    // Every screenshot in list order, then the attachment when the project allows it.
    void uploadOrderAndAttachmentFlag_data()
    {
        QTest::addColumn<bool>("allow");
        QTest::addColumn<bool>("withPath");
        QTest::addColumn<int>("uploads");
        // The count covers the two screenshots plus the attachment, which needs both the project's
        // permission and a path. If either is missing, 2 uploads remain and the result is still 0.
        QTest::newRow("allowed, with a path") << true << true << 3;
        QTest::newRow("allowed, no path") << true << false << 2;
        QTest::newRow("not allowed") << false << true << 2;
    }

    void uploadOrderAndAttachmentFlag()
    {
        QFETCH(bool, allow);
        QFETCH(bool, withPath);
        QFETCH(int, uploads);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.log"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The explicit length is needed because the text holds a zero byte, where a plain C string
        // would end. The 17 bytes are 8 for the words, 2 for the line break, 1 for the zero and 6
        // for the rest.
        file.write("line one\r\n\0binary", 17);
        file.close();

        Sender s;
        Serve(s.server, kCreated);
        PictureSet set;
        // The widths 10 and 20 serve as labels: the checks below read the upload order from the
        // decoded images, since both screenshots go to the same address.
        set.Add(QStringLiteral("a.exe"), QSize(10, 10), 0xFF112233);
        set.Add(QStringLiteral("b.exe"), QSize(20, 10), 0xFF445566);
        auto project = MakeProject(QStringLiteral("Bugs"));
        project->m_bAllowAttachments = allow;
        QCOMPARE(
            s.Send(&set.list, *project, QStringLiteral("Quorvel"), withPath ? path : QString()), 0);
        const auto requests = Delivered(s.server);
        QCOMPARE(requests.size(), std::size_t(1 + uploads));
        QCOMPARE(Decode(SplitUpload(requests[1].body).file).width(), 10);
        QCOMPARE(Decode(SplitUpload(requests[2].body).file).width(), 20);
        if (uploads == 3) {
            const UploadParts parts = SplitUpload(requests[3].body);
            QVERIFY(parts.wellFormed);
            QCOMPARE(parts.disposition,
                     std::string("Content-Disposition: form-data; "
                                 "name=\"screenshot_file\"; filename=\"report.log\""));
            QCOMPARE(parts.contentType, std::string("Content-Type: application/octet-stream"));
            // The line break and the zero byte must arrive unchanged, so the file cannot be
            // handled as text or as a C string on the way.
            QCOMPARE(parts.file, std::string("line one\r\n\0binary", 17));
        }
    }

    // The last "/" component; a quote or a line break cannot end the part's header.
    void attachmentFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::string>("sent");
        QTest::newRow("plain") << QStringLiteral("notes.txt") << std::string("notes.txt");
        // Only the forward slash separates path components, so the name is not cut at the
        // backslash. These files are really created on disk, so the rows rely on a file system
        // that allows such characters in a name.
        QTest::newRow("backslash is a character")
            << QStringLiteral("a\\b.txt") << std::string("a\\b.txt");
        QTest::newRow("quote") << QStringLiteral("say \"hi\".txt")
                               << std::string("say %22hi%22.txt");
        // Each line break character is percent-encoded, which keeps the text after it inside the
        // quoted file name instead of starting a header of its own.
        QTest::newRow("line breaks") << QStringLiteral("a\r\nContent-Type: evil")
                                     << std::string("a%0D%0AContent-Type: evil");
        QTest::newRow("UTF-8") << QString::fromUtf8("räksmörgås")
                               << std::string("r\xc3\xa4ksm\xc3\xb6rg\xc3\xa5s");
    }

    void attachmentFileName()
    {
        QFETCH(QString, name);
        QFETCH(std::string, sent);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();

        Sender s;
        Serve(s.server, kCreated);
        QString answer;
        QCOMPARE(s.comm->XmlRequest(HttpVerb::Post, QStringLiteral("items/create"), {}, answer), 0);
        // The function gets only the path. The file name in the header is derived from it, so the
        // temporary directory must not appear in what is sent.
        QCOMPARE(delivery::UploadAttachment(s.comm.get(), QStringLiteral("42"), path), 0);
        const UploadParts parts = SplitUpload(Delivered(s.server).back().body);
        QVERIFY(parts.wellFormed);
        QCOMPARE(parts.disposition,
                 "Content-Disposition: form-data; name=\"screenshot_file\"; filename=\"" + sent +
                     "\"");
        QCOMPARE(parts.file, std::string("x"));
    }

    void attachmentThatCannotBeReadSendsNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/report.log");
        // A directory exists but cannot be read as a file, so checking for existence alone would
        // not be enough to give this result.
        QTest::newRow("a directory") << QStringLiteral("/");
    }

    void attachmentThatCannotBeReadSendsNothing()
    {
        QFETCH(QString, path);
        Sender s;
        Serve(s.server, kCreated);
        PictureSet set;
        set.Add(QStringLiteral("a.exe"));
        auto project = MakeProject(QStringLiteral("Bugs"));
        project->m_bAllowAttachments = true;
        // The attachment comes last, so by the time it fails the item and its screenshot are
        // already on the service, and they are not taken back. The caller learns of the failure
        // from the 2 alone.
        QCOMPARE(s.Send(&set.list, *project, QStringLiteral("Quorvel"), path), 2);
        QCOMPARE(Delivered(s.server).size(), std::size_t(2)); // the item and its screenshot
        QVERIFY(s.f.messages.shown.isEmpty());
    }

    // The file part goes out in chunks of at most 2048 bytes, its size when smaller.
    void fileChunks_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<std::vector<std::size_t>>("chunks");
        QTest::newRow("2047") << 2047 << std::vector<std::size_t>{2047};
        QTest::newRow("2048") << 2048 << std::vector<std::size_t>{2048};
        QTest::newRow("2049") << 2049 << std::vector<std::size_t>{2048, 1};
        // An empty file adds no file chunk at all, so the body is just its head and its tail.
        QTest::newRow("empty") << 0 << std::vector<std::size_t>{};
    }

    void fileChunks()
    {
        QFETCH(int, size);
        QFETCH(std::vector<std::size_t>, chunks);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        for (int i = 0; i < size; ++i) {
            // The cast keeps the low 8 bits, so i = 37 gives 259 and is stored as 3. Because 7 is
            // odd, every 256 consecutive bytes hold each value once, including zero, carriage
            // return and line feed.
            bytes[static_cast<std::size_t>(i)] = static_cast<char>(i * 7);
        }
        MemoryUploadFile file(bytes);
        CMultipartBody body("42", "zopple1.png", "image/png", file);
        // Read as the HTTP layer does, with far more room than a chunk.
        std::vector<std::size_t> reads;
        std::string all;
        char buffer[65536];
        // A result of 0 marks the end of the body, so no earlier read may return 0. For an empty
        // file the body has to go straight from its head to its tail.
        while (const std::size_t n = body.Read(buffer, sizeof buffer)) {
            reads.push_back(n);
            all.append(buffer, n);
        }
        // Length is what gets announced to the server, so it must equal the bytes really produced.
        // If it were larger, the receiver would wait for data that never comes.
        QCOMPARE(static_cast<std::uint64_t>(all.size()), body.Length());
        const UploadParts parts = SplitUpload(all);
        QVERIFY(parts.wellFormed);
        QCOMPARE(parts.file, bytes);
        // Head, the chunks, tail.
        QCOMPARE(std::vector<std::size_t>(reads.begin() + 1, reads.end() - 1), chunks);

        // Rewound (an authentication challenge), it sends the same body again.
        QVERIFY(body.Rewind());
        std::string again;
        while (const std::size_t n = body.Read(buffer, sizeof buffer)) {
            again.append(buffer, n);
        }
        QCOMPARE(again, all);
    }

    // A receiver ends a part at the first delimiter line it meets: a body whose file or
    // item id holds the boundary gets another one (the same text with a random suffix),
    // every other body keeps the usual one.
    void boundaryThatTheBodyHolds_data()
    {
        const std::string b = "----------hhhhhhhhddddddsssssss";
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<QString>("itemId");
        QTest::addColumn<bool>("usual");
        QTest::newRow("neither holds it") << std::string("plain text\r\n--") << u"42"_s << true;
        // One character short of the boundary is not a match, so a long shared prefix must not
        // trigger a change.
        QTest::newRow("almost the boundary") << "\r\n--" + b.substr(0, b.size() - 1) + "\r\n"
                                             << u"42"_s << true;
        QTest::newRow("a delimiter line in the middle")
            << "before\r\n--" + b + "\r\nafter" << u"42"_s << false;
        QTest::newRow("the closing delimiter") << "x\r\n--" + b + "--\r\nrest" << u"42"_s << false;
        // The file has no line break before the dashes, but the blank line ending the part's
        // headers supplies one. A search of the file for the full delimiter, line break included,
        // would miss this case.
        QTest::newRow("at the very start") << "--" + b + "\r\n" << u"42"_s << false;
        // The filler and the four bytes after it put the boundary at offset 65528. Its first 8
        // bytes lie before 65536 and the rest after, so a scan in pieces of that size has to carry
        // the end of one piece over to the next.
        QTest::newRow("across two pieces of the scan")
            << std::string(65536 - 12, 'a') + "\r\n--" + b + std::string(5000, 'z') << u"42"_s
            << false;
        // The file is harmless here. The id is written into the same body, so it has to be
        // searched as well.
        QTest::newRow("in the item id")
            << std::string("file") << QString::fromStdString("4\r\n--" + b + "\r\n2") << false;
    }

    void boundaryThatTheBodyHolds()
    {
        QFETCH(std::string, bytes);
        QFETCH(QString, itemId);
        QFETCH(bool, usual);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dump.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        file.close();

        Sender s;
        Serve(s.server, kCreated);
        QString answer;
        QCOMPARE(s.comm->XmlRequest(HttpVerb::Post, QStringLiteral("items/create"), {}, answer), 0);
        QCOMPARE(delivery::UploadAttachment(s.comm.get(), itemId, path), 0);
        const TestHttpServer::Request upload = Delivered(s.server).back();

        const std::string type = "Content-Type:multipart/form-data; boundary=";
        const std::size_t at = upload.head.find(type);
        QVERIFY(at != std::string::npos);
        // This takes the text between the equals sign and the end of that header line. The search
        // for the line end starts at the header itself, so breaks earlier in the head are not
        // picked up.
        const std::string boundary =
            upload.head.substr(at + type.size(), upload.head.find("\r\n", at) - at - type.size());
        const std::string usualBoundary(CMultipartBody::kBoundary);
        if (usual) {
            QCOMPARE(boundary, usualBoundary);
        } else {
            // The replacement is the usual boundary followed by 16 lowercase hex digits. The
            // suffix is random, so the test can check its length and characters but not its value.
            QCOMPARE(boundary.size(), usualBoundary.size() + 16);
            QCOMPARE(boundary.substr(0, usualBoundary.size()), usualBoundary);
            QVERIFY(boundary.find_first_not_of("0123456789abcdef", usualBoundary.size()) ==
                    std::string::npos);
        }

        // Split as a receiver does: each part ends at the first delimiter after it.
        const std::string& body = upload.body;
        const std::string delimiter = "\r\n--" + boundary;
        // The first delimiter opens the body and has no line break before it, so the comparison
        // skips those two characters.
        QCOMPARE(body.compare(0, delimiter.size() - 2, delimiter.substr(2)), 0);
        // The blank line that ends a part's headers is four bytes long, and the content starts
        // right after it.
        const std::size_t idStart = body.find("\r\n\r\n") + 4;
        const std::size_t idEnd = body.find(delimiter, idStart);
        QCOMPARE(QString::fromStdString(body.substr(idStart, idEnd - idStart)), itemId);
        // The search starts after the delimiter that closed the id, so a blank line inside the id
        // cannot be mistaken for the end of the file part's headers.
        const std::size_t fileStart = body.find("\r\n\r\n", idEnd + delimiter.size()) + 4;
        const std::size_t fileEnd = body.find(delimiter, fileStart);
        QCOMPARE(body.substr(fileStart, fileEnd - fileStart) == bytes, true);
        // Nothing but the closing delimiter may follow the file. If the file still held the chosen
        // boundary, the part would have ended early and this comparison would see the leftover
        // bytes.
        QCOMPARE(body.substr(fileEnd), delimiter + "--\r\n");
    }

    // 201 is the only success; no answer at all is a transport failure, not a success.
    void uploadResults_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<std::string>("raw");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("201") << 201 << std::string() << 0 << QString();
        QTest::newRow("200") << 200 << std::string() << 4
                             << QStringLiteral("Error received back is 200");
        QTest::newRow("500") << 500 << std::string() << 4
                             << QStringLiteral("Error received back is 500");
        // Status 0 marks a row with no usable answer. Such rows end in 2 without a message box,
        // while an answer with the wrong status ends in 4 and shows one.
        QTest::newRow("closed without an answer") << 0 << std::string() << 2 << QString();
        QTest::newRow("unreadable status line")
            << 0 << std::string("NONSENSE\r\n\r\n") << 2 << QString();
    }

    void uploadResults()
    {
        QFETCH(int, status);
        QFETCH(std::string, raw);
        QFETCH(int, result);
        QFETCH(QString, message);
        Sender s;
        Answer upload = Status(status);
        if (status == 0) {
            // With no raw text in the row, a placeholder is set and the drop position is 0, so the
            // connection closes before any byte is sent. Otherwise the drop position is npos and
            // the whole raw text goes out.
            upload.raw = raw.empty() ? std::string("x") : raw;
            upload.dropAfter = raw.empty() ? 0 : std::string::npos;
        }
        Serve(s.server, kCreated, {upload});
        if (status == 0) {
            s.server.SetDefault(upload); // however often it is asked, it never answers
        }
        PictureSet set;
        set.Add(QStringLiteral("a.exe"));
        auto project = MakeProject(QStringLiteral("Bugs"));
        QCOMPARE(s.Send(&set.list, *project), result);
        if (message.isEmpty()) {
            QVERIFY(s.f.messages.shown.isEmpty());
        } else {
            QCOMPARE(s.f.messages.shown.size(), 1);
            QCOMPARE(s.f.messages.shown[0].text, message);
            QCOMPARE(s.f.messages.shown[0].title, QStringLiteral("Quorvel"));
        }
    }

    void failingItemRequestUploadsNothing()
    {
        Sender s;
        s.server.Enqueue(Status(200));
        // The probe succeeds and the item request fails, so the recorded requests end there. An
        // upload would need the item's id, so none is tried.
        s.server.Enqueue(Status(500));
        PictureSet set;
        set.Add(QStringLiteral("a.exe"));
        auto project = MakeProject(QStringLiteral("Bugs"));
        QCOMPARE(s.Send(&set.list, *project), 4);
        QCOMPARE(Delivered(s.server).size(), std::size_t(1));
    }

    void secondOfThreeUploadsFailing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is empty but readable. When its upload is missing below, the reason is the
        // earlier failure and not the file.
        file.close();
        Sender s;
        Serve(s.server, kCreated, {Status(201), Status(500)});
        PictureSet set;
        for (int i = 0; i < 3; ++i) {
            set.Add(QStringLiteral("a.exe"));
        }
        auto project = MakeProject(QStringLiteral("Bugs"));
        project->m_bAllowAttachments = true;
        // The first failure ends the sequence and its code is returned. The third screenshot and
        // the attachment are not tried, and the user sees one box, not one for each upload left
        // undone.
        QCOMPARE(s.Send(&set.list, *project, QStringLiteral("Quorvel"), path), 4);
        const auto requests = Delivered(s.server);
        QCOMPARE(requests.size(), std::size_t(3)); // item, first and second screenshot
        QVERIFY(requests[2].body.find("filename=\"zopple2.png\"") != std::string::npos);
        QCOMPARE(s.f.messages.shown.size(), 1);
    }

    // The uploads answer the challenge with what the item request's connection learned;
    // nobody is asked to sign in. Basic is answered only over TLS: a server that asks for it
    // on plain HTTP never gets the password, so nothing is filed or uploaded.
    void uploadsUseTheLearnedAuthentication_data()
    {
        // The enum travels through the table as an int and is converted back in the test, so it
        // does not have to be registered as a meta type.
        QTest::addColumn<int>("scheme");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("answered");
        QTest::newRow("basic over tls") << int(TestHttpServer::Scheme::Basic) << true << true;
        // Basic would send the password in the clear: it is never answered on plain HTTP.
        QTest::newRow("basic on plain http")
            << int(TestHttpServer::Scheme::Basic) << false << false;
        QTest::newRow("digest") << int(TestHttpServer::Scheme::Digest) << false << true;
        QTest::newRow("digest over tls") << int(TestHttpServer::Scheme::Digest) << true << true;
    }

    void uploadsUseTheLearnedAuthentication()
    {
        QFETCH(int, scheme);
        QFETCH(bool, tls);
        QFETCH(bool, answered);
        Sender s(tls);
        s.server.RequireAuth(TestHttpServer::Scheme(scheme), "ann", "secret");
        Serve(s.server, kCreated);
        PictureSet set;
        set.Add(QStringLiteral("a.exe"));
        set.Add(QStringLiteral("b.exe"));
        auto project = MakeProject(QStringLiteral("Bugs"));
        const int result = s.Send(&set.list, *project);
        const auto requests = Delivered(s.server);
        int uploads = 0;
        int authorised = 0;
        for (const auto& r : requests) {
            authorised += r.authorised ? 1 : 0;
            // A challenged request can be recorded more than once: first refused, then repeated
            // with credentials. The loop therefore selects by target and authorisation and does
            // not rely on positions in the list.
            if (r.target == "/items/uploadss" && r.authorised) {
                ++uploads;
                QVERIFY(SplitUpload(r.body).wellFormed);
            }
        }
        if (answered) {
            QCOMPARE(result, 0);
            QCOMPARE(uploads, 2);
            QVERIFY(s.f.signIn.shown.isEmpty());
        } else {
            // Only failure is required here, not a particular code. The count of 0 covers every
            // recorded request, not just the uploads, so the credentials were accepted on none of
            // them.
            QVERIFY(result != 0);
            QCOMPARE(authorised, 0);
        }
    }

    // A slow upload is not cut by the limit on a request's total time, only by a stall;
    // the item request keeps that limit.
    // An upload's time is bounded by its size: a service that answers it later than the
    // plain limit (1 s here) but within what the body's length allows still gets it; the
    // item request, with its small body, is held to the plain limit.
    void uploadTimeGrowsWithItsSize()
    {
        // Both stalls exceed the plain limit of 1 s. At 1.5 s the answer arrives within the time
        // the body's size allows, so the upload succeeds. At 9 s it does not, and the result is 2.
        for (const int stallMs : {1500, 9000}) {
            TestHttpServer server;
            ServiceFixture f;
            f.UseServer(server);
            ServiceContext context = f.Context(server);
            context.limits.totalSeconds = 1;
            // This is longer than both stalls, so the low-speed limit cannot be what ends either
            // upload.
            context.limits.lowSpeedSeconds = 30;
            // An upload of about 1 KB at 200 bytes/s: about 5 s.
            context.limits.uploadBytesPerSecond = 200;
            CInetComm comm(context);
            Answer slow = Status(201);
            slow.stallMs = stallMs;
            Serve(server, kCreated, {slow});
            PictureSet set;
            set.Add(QStringLiteral("a.exe"), QSize(64, 64));
            auto project = MakeProject(QStringLiteral("Bugs"));
            // No save dialog is set, because a project named Bugs goes to the service and never
            // asks for a file.
            DeliveryContext delivery;
            delivery.messages = &f.messages;
            delivery.screenSize = [] { return QSize(1, 1); };
            QCOMPARE(delivery::SendToProject(delivery, &comm, QStringLiteral("Quorvel"), {},
                                             &set.list, {}, project.get()),
                     stallMs < 2000 ? 0 : 2);
            const std::size_t body =
                Delivered(server).size() >= 2 ? Delivered(server)[1].body.size() : 0;
            // This checks the assumption behind the two stalls. At 200 bytes/s, 400 to 1600 bytes
            // allow about 2 to 8 s, which puts 1.5 s inside and 9 s outside. The size matters only
            // where success is expected, so the longer stall skips the check.
            QVERIFY2(stallMs > 2000 || (body > 400 && body < 1600),
                     QByteArray::number(static_cast<qulonglong>(body)));
        }

        TestHttpServer server;
        ServiceFixture f;
        f.UseServer(server);
        ServiceContext context = f.Context(server);
        context.limits.totalSeconds = 1;
        context.limits.lowSpeedSeconds = 30;
        CInetComm comm(context);
        Answer slowItem = Status(200, kCreated);
        // Serve cannot delay the item's answer, so the two answers are queued by hand. The same
        // 1.5 s that an upload survives is too long for this small request and gives 2.
        slowItem.stallMs = 1500;
        server.Enqueue(Status(200));
        server.Enqueue(slowItem);
        QString answer;
        QCOMPARE(comm.XmlRequest(HttpVerb::Post, QStringLiteral("items/create"), {}, answer), 2);
    }

    // Whatever runs while the error box is open (here: the connection closes) cannot leave
    // the upload's request behind pointing at it.
    void connectionClosedWhileTheBoxIsOpen()
    {
        // Stands in for a message box that lets other code run while it is open. It closes the
        // connection first and records the message afterwards, so by the time the upload code gets
        // control back its connection is gone.
        class ClosingMessages : public RecordingMessages
        {
        public:
            int Show(const QString& text, const QString& title, Icon icon, Buttons buttons) override
            {
                if (comm) {
                    comm->CloseConnection();
                }
                return RecordingMessages::Show(text, title, icon, buttons);
            }
            // Not owned, and null at first: the connection is built from a context that already
            // points to this object, so the pointer can only be set afterwards.
            CInetComm* comm = nullptr;
        };
        TestHttpServer server;
        ServiceFixture f;
        f.UseServer(server);
        ClosingMessages messages;
        ServiceContext context = f.Context(server);
        // The same object serves the connection and the delivery, so the close happens whichever
        // of the two shows the box.
        context.messages = &messages;
        CInetComm comm(context);
        messages.comm = &comm;
        Serve(server, kCreated, {Status(500)});
        PictureSet set;
        set.Add(QStringLiteral("a.exe"));
        set.Add(QStringLiteral("b.exe"));
        auto project = MakeProject(QStringLiteral("Bugs"));
        DeliveryContext delivery;
        delivery.messages = &messages;
        delivery.screenSize = [] { return QSize(1, 1); };
        // The result still reports the 500 as 4, although the connection was closed before the
        // call returned. The single recorded message shows that the second picture was not tried.
        QCOMPARE(delivery::SendToProject(delivery, &comm, QStringLiteral("Quorvel"), {}, &set.list,
                                         {}, project.get()),
                 4);
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY(!comm.Connection());
        // Without a connection a further upload is simply not sent.
        QCOMPARE(
            delivery::UploadScreenshot(&comm, QStringLiteral("42"), set.list[1], project.get(), 2),
            2);
    }

    void pictureWithoutAnImageIsNotSent()
    {
        Sender s;
        Serve(s.server, kCreated);
        // A default picture has no image to encode. It and the list live in this function, and the
        // list holds plain pointers without owning them.
        CPicture empty;
        std::vector<CPicture*> list{&empty};
        auto project = MakeProject(QStringLiteral("Bugs"));
        // The item is created before the picture is examined, so the failure leaves an item on the
        // service without a screenshot.
        QCOMPARE(s.Send(&list, *project), 2);
        QCOMPARE(Delivered(s.server).size(), std::size_t(1));
    }
};

// Supplies main with an application object and runs the private slots. The moc file is included
// after the class because Q_OBJECT is used in a source file, and the generated code needs the full
// class definition.
QTEST_MAIN(TestSendToProject)
#include "tst_send_to_project.moc"
