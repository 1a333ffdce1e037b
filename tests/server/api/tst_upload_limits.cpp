// What one account may store and how fast: past its quota an upload is answered 507, which
// the program reports as it reports any failed upload; past its rate, 429.

#include "delivery/upload.h"
#include "server/server_fixture.h"
#include "service/account/create_account.h"

#include <QTemporaryFile>
#include <QTest>

class TestUploadLimits : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerFixture> f;
    std::unique_ptr<CInetComm> m_comm;
    QString m_itemId;

    void Start(qs::ServerSettings settings)
    {
        f = std::make_unique<ServerFixture>(settings);
        QVERIFY2(f->started, f->startError.c_str());
        m_comm = f->Comm();
        QCOMPARE(CreateAccount(m_comm.get(), QStringLiteral("ann"),
                               QStringLiteral("ann@example.com"), QStringLiteral("secret123")),
                 QString());
        f->client.SignedIn(QStringLiteral("ann"), QStringLiteral("secret123"));
        const std::int64_t ann = f->Storage().FindAccount("ann")->id;
        qs::Project bugs;
        bugs.accountId = ann;
        bugs.name = "Bugs";
        bugs.allowAttachments = true;
        QVERIFY(f->Storage().AddProject(bugs) != 0);
        QString answer;
        QCOMPARE(m_comm->XmlRequest(HttpVerb::Post, QStringLiteral("items/create"),
                                    ItemDocument(QStringLiteral("s"), QStringLiteral("Bugs")),
                                    answer),
                 0);
        m_itemId = ItemIdOf(answer);
        QVERIFY(!m_itemId.isEmpty());
    }

    // The program's own attachment upload of `size` bytes: its result code.
    int Attach(int size)
    {
        QTemporaryFile file;
        file.open();
        file.write(QByteArray(size, 'a'));
        file.close();
        return delivery::UploadAttachment(m_comm.get(), m_itemId, file.fileName());
    }

private slots:
    void cleanup()
    {
        m_comm.reset();
        f.reset();
    }

    void quota()
    {
        qs::ServerSettings settings;
        settings.service.quotaBytes = 100000;
        Start(settings);
        const std::int64_t ann = f->Storage().FindAccount("ann")->id;
        QCOMPARE(Attach(60000), 0);
        // This one would pass the quota: refused once its size is known, nothing kept.
        QCOMPARE(Attach(60000), 4);
        QCOMPARE(f->client.messages.shown.last().text,
                 QStringLiteral("Error received back is 507"));
        QCOMPARE(f->Storage().AccountBytes(ann), std::int64_t(60000));
        QCOMPARE(f->FilesWithBytes(), 1);
        QCOMPARE(Attach(40000), 0); // exactly full
        // A full account is refused before its body is read.
        QCOMPARE(Attach(1), 4);
        QCOMPARE(f->client.messages.shown.last().text,
                 QStringLiteral("Error received back is 507"));
        QCOMPARE(f->Storage().AccountBytes(ann), std::int64_t(100000));
    }

    void noQuotaByDefault()
    {
        Start({});
        QCOMPARE(f->app->Settings().service.quotaBytes, std::int64_t(0));
        QCOMPARE(Attach(3 << 20), 0);
        QCOMPARE(Attach(3 << 20), 0);
    }

    // Uploads that another process stored count too (they are in the database); older
    // ones than a minute do not.
    void uploadRateAcrossProcesses()
    {
        qs::ServerSettings settings;
        settings.service.uploadsPerMinute = 3;
        Start(settings);
        const auto stored = [this](std::int64_t age, int n) {
            for (int i = 0; i < n; ++i) {
                qs::StoredFile file;
                file.itemId = m_itemId.toLongLong();
                file.storedName = std::to_string(age) + "-" + std::to_string(i);
                file.created = std::int64_t(time(nullptr)) - age;
                QVERIFY(f->Storage().AddFile(file) != 0);
            }
        };
        stored(120, 5);
        QCOMPARE(Attach(10), 0);
        stored(0, 2);
        QCOMPARE(Attach(10), 4);
        QCOMPARE(f->client.messages.shown.last().text,
                 QStringLiteral("Error received back is 429"));
    }

    void uploadRate()
    {
        qs::ServerSettings settings;
        settings.service.uploadsPerMinute = 3;
        Start(settings);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(Attach(10), 0);
        }
        QCOMPARE(Attach(10), 4);
        QCOMPARE(f->client.messages.shown.last().text,
                 QStringLiteral("Error received back is 429"));
        // Another account has its own allowance.
        auto comm = f->Comm();
        QCOMPARE(CreateAccount(comm.get(), QStringLiteral("bob"), QStringLiteral("bob@example.com"),
                               QStringLiteral("secret123")),
                 QString());
        f->client.SignedIn(QStringLiteral("bob"), QStringLiteral("secret123"));
        m_comm = f->Comm();
        QString answer;
        QCOMPARE(m_comm->XmlRequest(HttpVerb::Post, QStringLiteral("items/create"),
                                    ItemDocument(QStringLiteral("s"), QStringLiteral("Personal")),
                                    answer),
                 0);
        m_itemId = ItemIdOf(answer);
        QCOMPARE(PostUpload(*m_comm, UploadBody(m_itemId.toStdString(), "a.png", "image/png",
                                                SolidPng(10, 10, qRgb(1, 2, 3)))),
                 201);
    }
};

QTEST_GUILESS_MAIN(TestUploadLimits)
#include "tst_upload_limits.moc"
