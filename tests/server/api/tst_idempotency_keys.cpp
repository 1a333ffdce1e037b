// Items and uploads sent with an Idempotency-Key: sent again, they get the first answer and
// store nothing; racing, they make one item. Requests over TLS with Basic, byte for byte.

#include "api/new_account.h"
#include "main/server_app.h"
#include "server/raw_client.h"
#include "server/server_fixture.h"
#include "storage/storage.h"

#include <QTest>
#include <thread>

namespace {

// Sends keyed requests to a running server and checks both the answer and what storage holds
// afterwards. Start brings up a fresh server with two accounts, Post writes one request as raw
// text on a connection of its own, and Answer splits the reply into status, head and body. The
// tests then compare a second answer with the first, and count items and files directly in
// storage, so a wrong reply and a wrong store show up separately. Start has to run before Post or
// Items, since both need the fixture it makes.
struct Answer
{
    int status = 0;
    std::string head;
    std::string body;

    // The value of a header of the answer; "(none)" without one.
    std::string Header(const std::string& name) const
    {
        // Both sides are lower-cased, which makes the header name match in either case.
        // Lower-casing keeps the length, so a position found in the lowered copy also holds in
        // `head`. The line break in front ties the match to the start of a line.
        const std::string lower = Lower(head);
        const std::size_t at = lower.find("\r\n" + Lower(name) + ":");
        if (at == std::string::npos) {
            return "(none)";
        }
        // Skips the line break (2), the name and the colon (1): for "Idempotency-Key", 15
        // characters, the value starts 18 after `at`.
        const std::size_t start = at + name.size() + 3;
        // The last header has no line break after it, because Post cuts the head before the blank
        // line. The search then gives npos, and substr clamps the huge count to the end of the
        // head. Trim returns a view into a temporary, so it is copied into a string within the
        // same expression.
        return std::string(Trim(head.substr(start, head.find("\r\n", start) - start)));
    }

    static std::string Lower(std::string s)
    {
        for (char& c : s) {
            // tolower is undefined for negative values, which a plain char above 0x7F can be;
            // hence the cast to unsigned char first.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return s;
    }
    // Drops leading blanks only, so a blank at the end of a value would still make a comparison
    // fail.
    static std::string_view Trim(std::string_view s)
    {
        while (!s.empty() && s.front() == ' ') {
            s.remove_prefix(1);
        }
        return s;
    }
};

// `keyLines`: header lines of their own ("Idempotency-Key: k\r\n"), or none.
Answer Post(ServerFixture& f, const std::string& path, const std::string& keyLines,
            const std::string& body, const std::string& contentType = "text/xml",
            const std::string& login = "ann", const std::string& password = "secret123")
{
    RawClient client(f.HttpsPort(), true);
    const std::string basic =
        QByteArray::fromStdString(login + ":" + password).toBase64().toStdString();
    // Content-Length counts the bytes of the body, not its characters. `keyLines` bring their own
    // line ends, so with none the blank line follows Content-Length directly.
    client.Send("POST " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" +
                "Authorization: Basic " + basic + "\r\nContent-Type: " + contentType +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + keyLines + "\r\n" +
                body);
    const std::string raw = client.ReadAnswer(20000);
    Answer a;
    a.status = RawClient::StatusOf(raw);
    const std::size_t end = raw.find("\r\n\r\n");
    a.head = raw.substr(0, end);
    // Without a blank line the whole answer counts as head and the body is empty. The test for
    // npos is needed: npos + 4 wraps round to 3, and the body would start inside the status line.
    a.body = end == std::string::npos ? std::string() : raw.substr(end + 4);
    return a;
}

// An empty key means no header at all. A header with an empty value is another case, which
// badKeyRefused_data writes out by hand.
std::string KeyLine(const std::string& key)
{
    return key.empty() ? std::string() : "Idempotency-Key: " + key + "\r\n";
}

std::string Item(const QString& subject, const QString& project = QStringLiteral("Personal"))
{
    return ItemDocument(subject, project).toUtf8().toStdString();
}

// The boundary named here has to be the one that separates the parts of the body it is sent with.
std::string Multipart()
{
    return "multipart/form-data; boundary=" + std::string(kBoundary);
}

} // namespace

class TestIdempotencyKeys : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerFixture> f;
    std::int64_t m_ann = 0;
    std::int64_t m_bob = 0;

    // Called by each test rather than from an init slot, because uploadSentAgain needs settings of
    // its own when the server is built. Both accounts get the same password, which is Post's
    // default, so changing the login is enough to send as bob.
    void Start(qs::ServerSettings settings = {})
    {
        f = std::make_unique<ServerFixture>(settings);
        QVERIFY2(f->started, f->startError.c_str());
        m_ann = qs::CreateAccountWithProject(f->Storage(), qs::kRealm, "ann", "ann@example.com",
                                             "secret123");
        m_bob = qs::CreateAccountWithProject(f->Storage(), qs::kRealm, "bob", "bob@example.com",
                                             "secret123");
        QVERIFY(m_ann > 0 && m_bob > 0);
    }

    // Counts what storage holds for the account, whatever the answers said.
    std::size_t Items(std::int64_t account) { return f->Storage().Items(account, 100).size(); }

private slots:
    // Runs after each data row. The old server is gone before Start builds the next; without this,
    // make_unique would build the new one while the old one still ran.
    void cleanup() { f.reset(); }

    // Each row is a pair of requests. `sameAnswer` goes with one item in all; the 422 row also
    // ends with one item, but its second answer is a refusal.
    void itemSentTwice_data()
    {
        QTest::addColumn<QString>("firstKey");
        QTest::addColumn<QString>("secondKey");
        QTest::addColumn<bool>("byBob");     // the second request is the other account's
        QTest::addColumn<bool>("otherBody"); // the second request's document differs
        QTest::addColumn<int>("secondStatus");
        QTest::addColumn<int>("items"); // made in all
        QTest::addColumn<bool>("sameAnswer");

        QTest::newRow("no key: two items") << ""
                                           << "" << false << false << 200 << 2 << false;
        QTest::newRow("same key: one item, the first answer")
            << "k-1"
            << "k-1" << false << false << 200 << 1 << true;
        // 32 hex digits of 4 bits each make the 128 bits.
        QTest::newRow("a 128-bit key in hex")
            << "9f86d081884c7d659a2feaa0c55ad015"
            << "9f86d081884c7d659a2feaa0c55ad015" << false << false << 200 << 1 << true;
        // The longest key accepted; badKeyRefused_data has the same case with 65 characters, which
        // is refused.
        QTest::newRow("64 characters")
            << QString(64, QLatin1Char('Z')) << QString(64, QLatin1Char('Z')) << false << false
            << 200 << 1 << true;
        // The key's value is compared with its case, unlike the name of the header.
        QTest::newRow("keys differ in case only: two")
            << "abc_DEF"
            << "abc_def" << false << false << 200 << 2 << false;
        // A key counts within one account, so bob's request is a new one and gets its own item.
        QTest::newRow("another account's same key: two")
            << "k-1"
            << "k-1" << true << false << 200 << 2 << false;
        QTest::newRow("same key, another document: 422")
            << "k-1"
            << "k-1" << false << true << 422 << 1 << false;
        QTest::newRow("first without a key, then with one: two")
            << ""
            << "k-1" << false << false << 200 << 2 << false;
    }

    void itemSentTwice()
    {
        QFETCH(QString, firstKey);
        QFETCH(QString, secondKey);
        QFETCH(bool, byBob);
        QFETCH(bool, otherBody);
        QFETCH(int, secondStatus);
        QFETCH(int, items);
        QFETCH(bool, sameAnswer);
        Start();
        // The markup characters need escaping in the document, and the accented letters take two
        // bytes each in UTF-8, so the length in bytes differs from the length in characters.
        const std::string document = Item(QStringLiteral("Crash <in> & \u00e9t\u00e9"));
        const Answer first = Post(*f, "/items/create", KeyLine(firstKey.toStdString()), document);
        QCOMPARE(first.status, 200);
        QVERIFY2(first.body.find("<id type=\"integer\">") != std::string::npos, first.body.c_str());
        QCOMPARE(first.Header("Idempotency-Key"),
                 firstKey.isEmpty() ? std::string("(none)") : firstKey.toStdString());
        QCOMPARE(first.Header("Idempotent-Replayed"), std::string("(none)"));

        const Answer second = Post(*f, "/items/create", KeyLine(secondKey.toStdString()),
                                   otherBody ? Item(QStringLiteral("another subject")) : document,
                                   "text/xml", byBob ? "bob" : "ann");
        QCOMPARE(second.status, secondStatus);
        QCOMPARE(second.Header("Idempotency-Key"),
                 secondKey.isEmpty() ? std::string("(none)") : secondKey.toStdString());
        // Checked both ways: where two items are made the bodies have to differ, as they do
        // through the id in them.
        QCOMPARE(second.body == first.body, sameAnswer);
        QCOMPARE(second.Header("Idempotent-Replayed"), std::string(sameAnswer ? "true" : "(none)"));
        if (secondStatus == 422) {
            QVERIFY2(second.body.find("Idempotency-Key") != std::string::npos, second.body.c_str());
        }
        // Summed over both accounts, since in the row sent by bob each of them ends with one item.
        QCOMPARE(Items(m_ann) + Items(m_bob), std::size_t(items));
    }

    void badKeyRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("lines");
        // Both paths get the same eight faults, sixteen rows in all; the path in the row's name
        // keeps the names apart.
        for (const char* path : {"/items/create", "/items/uploadss"}) {
            const auto row = [path](const char* name, const QByteArray& lines) {
                QTest::addRow("%s, %s", path, name) << QString::fromLatin1(path) << lines;
            };
            row("empty", "Idempotency-Key:\r\n");
            row("65 characters", "Idempotency-Key: " + QByteArray(65, 'a') + "\r\n");
            row("a blank inside", "Idempotency-Key: a b\r\n");
            row("a dot", "Idempotency-Key: a.b\r\n");
            row("a slash", "Idempotency-Key: a/b\r\n");
            row("quoted", "Idempotency-Key: \"abc\"\r\n");
            row("not ASCII", "Idempotency-Key: cl\xc3\xa9\r\n");
            // Either key would do alone; it is the second header that is refused.
            row("two of them", "Idempotency-Key: a\r\nIdempotency-Key: b\r\n");
        }
    }

    // Refused before the body is read, never echoed back, and nothing stored.
    void badKeyRefused()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, lines);
        Start();
        // Made straight in storage, so the upload has a real item to name and the bad key is the
        // one thing wrong with the request. It is also the one item counted at the end.
        const std::int64_t item = f->Storage().CreateItem(
            qs::Item{0, m_ann, f->Storage().Projects(m_ann).at(0).id, "s", "", "", "", 0, 0, 1});
        const bool upload = path == QLatin1String("/items/uploadss");
        const Answer a = Post(*f, path.toStdString(), lines.toStdString(),
                              upload ? UploadBody(std::to_string(item), "zopple1.png", "image/png",
                                                  SolidPng(4, 4, qRgb(1, 2, 3)))
                                     : Item(QStringLiteral("s")),
                              upload ? Multipart() : "text/xml");
        QCOMPARE(a.status, 400);
        QVERIFY2(a.body.find("Idempotency-Key") != std::string::npos, a.body.c_str());
        QCOMPARE(a.Header("Idempotency-Key"), std::string("(none)"));
        QCOMPARE(Items(m_ann), std::size_t(1));
        QVERIFY(f->Storage().Files(item).empty());
    }

    // A refusal of the sign-in still tells the client that the key is understood.
    void refusedSignInCarriesTheKey()
    {
        Start();
        // The key is well formed here, so the 401 comes from the password alone.
        const Answer a = Post(*f, "/items/create", KeyLine("k"), Item(QStringLiteral("s")),
                              "text/xml", "ann", "wrong password");
        QCOMPARE(a.status, 401);
        QCOMPARE(a.Header("Idempotency-Key"), std::string("k"));
        QCOMPARE(Items(m_ann), std::size_t(0));
    }

    // Each screenshot has a key of its own: sent again, it is stored once; the same key
    // with other bytes or for the item is refused. A repeat stores nothing, so neither the
    // quota nor the upload rate refuses it.
    void uploadSentAgain()
    {
        const std::string png = SolidPng(40, 30, qRgb(255, 0, 255));
        qs::ServerSettings settings;
        // Room for exactly one copy of the screenshot: the first upload fills the quota to the
        // last byte.
        settings.service.quotaBytes = static_cast<std::int64_t>(png.size());
        // The first upload takes one of the two. Three repeats would make four if they counted,
        // and the loop below would meet the limit.
        settings.service.uploadsPerMinute = 2;
        Start(settings);
        const Answer item = Post(*f, "/items/create", KeyLine("item-1"), Item(QStringLiteral("s")));
        QCOMPARE(item.status, 200);
        const std::string id = ItemIdOf(QString::fromStdString(item.body)).toStdString();
        const std::string body = UploadBody(id, "zopple1.png", "image/png", png);

        const Answer first = Post(*f, "/items/uploadss", KeyLine("shot-1"), body, Multipart());
        QCOMPARE(first.status, 201);
        QVERIFY2(first.body.find("<screenshot><id>") != std::string::npos, first.body.c_str());
        QCOMPARE(first.Header("Idempotency-Key"), std::string("shot-1"));
        // The account is full now, and this is the last upload of the minute.
        for (int i = 0; i < 3; ++i) {
            const Answer again = Post(*f, "/items/uploadss", KeyLine("shot-1"), body, Multipart());
            QCOMPARE(again.status, 201);
            QCOMPARE(again.body, first.body);
            QCOMPARE(again.Header("Idempotent-Replayed"), std::string("true"));
            QCOMPARE(again.Header("Idempotency-Key"), std::string("shot-1"));
        }
        QCOMPARE(f->Storage().Files(std::stoll(id)).size(), std::size_t(1));
        QCOMPARE(f->FilesWithBytes(), 1);

        // Same name, same dimensions and same item; just the colour differs, so the 422 depends on
        // the bytes of the image.
        const std::string other =
            UploadBody(id, "zopple1.png", "image/png", SolidPng(40, 30, qRgb(0, 0, 255)));
        QCOMPARE(Post(*f, "/items/uploadss", KeyLine("shot-1"), other, Multipart()).status, 422);
        // "item-1" was spent on an item, and the refusal names the path where it was first used.
        // The request after it tries the reverse, an upload's key on an item.
        const Answer itemsKey = Post(*f, "/items/uploadss", KeyLine("item-1"), body, Multipart());
        QCOMPARE(itemsKey.status, 422);
        QVERIFY2(itemsKey.body.find("/items/create") != std::string::npos, itemsKey.body.c_str());
        QCOMPARE(Post(*f, "/items/create", KeyLine("shot-1"), Item(QStringLiteral("s"))).status,
                 422);
        // A new key is a new upload, and meets the quota as any would.
        QCOMPARE(Post(*f, "/items/uploadss", KeyLine("shot-2"), body, Multipart()).status, 507);
        QCOMPARE(f->Storage().Files(std::stoll(id)).size(), std::size_t(1));
        QCOMPARE(Items(m_ann), std::size_t(1));
    }

    // Without a key, the same upload twice is two files, as it always was.
    void uploadWithoutKeyStoredEachTime()
    {
        Start();
        const Answer item = Post(*f, "/items/create", "", Item(QStringLiteral("s")));
        const std::string id = ItemIdOf(QString::fromStdString(item.body)).toStdString();
        const std::string body =
            UploadBody(id, "zopple1.png", "image/png", SolidPng(4, 4, qRgb(9, 9, 9)));
        // The bytes are the same both times, so equal content alone does not make an upload a
        // repeat.
        for (int i = 0; i < 2; ++i) {
            const Answer a = Post(*f, "/items/uploadss", "", body, Multipart());
            QCOMPARE(a.status, 201);
            QCOMPARE(a.Header("Idempotency-Key"), std::string("(none)"));
        }
        QCOMPARE(f->Storage().Files(std::stoll(id)).size(), std::size_t(2));
    }

    // The same keyed item sent on several connections at once: one item, one answer.
    void racingItemRequestsMakeOne()
    {
        Start();
        const std::string document = Item(QStringLiteral("raced"));
        // This item has no key and is sent before the race. It is part of the final count.
        Post(*f, "/items/create", "", Item(QStringLiteral("warm the password cache")));
        for (int round = 0; round < 3; ++round) {
            const std::string key = "race-" + std::to_string(round);
            // Sized before the threads start, so the references they hold stay valid. Each thread
            // writes its own element, which needs no lock.
            std::vector<Answer> answers(6);
            std::vector<std::thread> racers;
            for (Answer& answer : answers) {
                racers.emplace_back(
                    [&] { answer = Post(*f, "/items/create", KeyLine(key), document); });
            }
            // Joined before the answers are read, and before `key` and `answers`, which the
            // threads use by reference, go out of scope at the end of the round.
            for (std::thread& t : racers) {
                t.join();
            }
            for (const Answer& a : answers) {
                QCOMPARE(a.status, 200);
                QCOMPARE(a.body, answers[0].body);
            }
        }
        // One item from the warm-up and one from each of three rounds, though 19 requests were
        // sent.
        QCOMPARE(Items(m_ann), std::size_t(4));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc output is included after it
// because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestIdempotencyKeys)
#include "tst_idempotency_keys.moc"
