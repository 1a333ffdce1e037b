#include "delivery/delivery.h"
#include "delivery/outbox/outbox_delivery.h"
#include "delivery/outbox/outbox_entry.h"
#include "delivery/outbox/outbox_scheduler.h"
#include "delivery/outbox/outbox_store.h"
#include "delivery_fixture.h"
#include "outbox_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Step = outbox::Step;

Q_DECLARE_METATYPE(outbox::Step)

namespace {

// A signed-in profile whose service is the keyed test service, an outbox in a temporary
// folder, and pictures to send.
struct Setup
{
    std::unique_ptr<TestHttpServer> server;
    OutboxService service;
    ServiceFixture f;
    QTemporaryDir state;
    std::unique_ptr<COutboxStore> store;
    DeliveryContext context;
    PictureSet pictures;
    std::unique_ptr<CProject> project = MakeProject(QStringLiteral("Bugs"));
    std::unique_ptr<CInetComm> comm;

    explicit Setup(int pictureCount = 2, int port = 0)
        : server(std::make_unique<TestHttpServer>(false, port))
    {
        service.Attach(*server);
        f.UseServer(*server);
        store = std::make_unique<COutboxStore>(state.path() + QStringLiteral("/quorvel/outbox"));
        context.messages = &f.messages;
        context.screenSize = [] { return QSize(1280, 1024); };
        context.outbox = store.get();
        for (int i = 0; i < pictureCount; ++i) {
            pictures.Add(QStringLiteral("app%1").arg(i), QSize(40 + i, 30));
        }
        comm = std::make_unique<CInetComm>(f.Context(*server));
    }

    // An entry for the pictures, stored and not yet sent.
    OutboxEntry Stored()
    {
        auto composed = outbox::Compose(context, *comm, QStringLiteral("Quorvel"), QString(),
                                        &pictures.list, QString(), *project, nullptr);
        if (!composed || !store->Add(composed->first, composed->second)) {
            qFatal("the entry could not be stored");
        }
        return composed->first;
    }

    // What the outbox holds now, read from the disk afresh.
    std::vector<OutboxEntry> OnDisk() const { return COutboxStore(store->Directory()).Entries(); }

    std::vector<TestHttpServer::Request> Posts(const std::string& target) const
    {
        std::vector<TestHttpServer::Request> found;
        for (const TestHttpServer::Request& r : server->Requests()) {
            if (r.target == target) {
                found.push_back(r);
            }
        }
        return found;
    }

    // Exactly one item on the service, with one upload of each picture.
    void CheckOneCompleteItem() const
    {
        const std::vector<std::string> items = service.Items();
        QCOMPARE(items.size(), std::size_t(1));
        QCOMPARE(service.UploadsOf(items.front()), static_cast<int>(pictures.list.size()));
        QCOMPARE(service.Uploads().size(), pictures.list.size());
    }
};

mode_t ModeOf(const QString& path)
{
    struct stat info
    {
    };
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

} // namespace

class TestOutbox : public QObject
{
    Q_OBJECT

private slots:
    void keysAreRandom128BitHex();
    void storeKeepsEntriesPrivateAndWhole();
    void damagedEntriesAreRefused_data();
    void damagedEntriesAreRefused();
    void deliveryCarriesTheKeysAndEmptiesTheOutbox();
    void aLostAnswerIsResentOnlyWhereKeysAreHonoured_data();
    void aLostAnswerIsResentOnlyWhereKeysAreHonoured();
    void aServiceThatIgnoresKeysSeesThePlainRequest();
    void crashPointsEndWithOneCompleteItem_data();
    void crashPointsEndWithOneCompleteItem();
    void entriesWaitForTheirAccount();
    void failedEditorSendIsKeptUntilTheUserChooses();
    void schedulerBacksOffAndNoticesTheServiceComingBack();
    void schedulerSendsWhenTheNetworkComesBack();
    void schedulerTakesUpASendLeftToIt();
};

void TestOutbox::keysAreRandom128BitHex()
{
    const QString a = outbox::NewKey();
    const QString b = outbox::NewKey();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(a).hasMatch());
    QVERIFY(a != b);
}

void TestOutbox::storeKeepsEntriesPrivateAndWhole()
{
    Setup s;
    const OutboxEntry entry = s.Stored();
    const QString dir = s.store->Directory();
    QCOMPARE(ModeOf(dir), mode_t(0700));
    QCOMPARE(ModeOf(QFileInfo(dir).absolutePath()), mode_t(0700));
    QCOMPARE(ModeOf(s.store->EntryDirectory(entry.id) + QStringLiteral("/entry.json")),
             mode_t(0600));

    // The stored picture is the upload's encoding of the flattened picture, byte for byte.
    const std::optional<QByteArray> png = s.store->ReadFile(entry.id, entry.uploads[0].file);
    QVERIFY(png);
    QCOMPARE(QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_ARGB32),
             Expected(*s.pictures.list[0], false));

    // A fresh store (the next start) finds the entry as it was, and what a crash left half
    // made is swept away.
    QDir().mkpath(dir + QStringLiteral("/.new-half"));
    COutboxStore(dir).SweepLeftovers();
    const std::vector<OutboxEntry> found = s.OnDisk();
    QCOMPARE(found.size(), std::size_t(1));
    QCOMPARE(found[0].itemKey, entry.itemKey);
    QCOMPARE(found[0].uploads.size(), std::size_t(2));
    QCOMPARE(found[0].account, outbox::AccountTag(QStringLiteral("ann")));
    // The user name itself is kept nowhere in the clear.
    QFile json(s.store->EntryDirectory(entry.id) + QStringLiteral("/entry.json"));
    QVERIFY(json.open(QIODevice::ReadOnly));
    QVERIFY(!json.readAll().contains("ann"));
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/.new-half")));
    QVERIFY(found[0].document.contains(QStringLiteral("<name>Bugs</name>")));
}

void TestOutbox::damagedEntriesAreRefused_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("a file outside the entry")
        << QStringLiteral("picture-1.png") << QStringLiteral("../../secret");
    QTest::newRow("a key that is not ours")
        << QStringLiteral("\"itemKey\": \"") << QStringLiteral("\"itemKey\": \"XYZ");
    QTest::newRow("not JSON") << QStringLiteral("{") << QStringLiteral("[[");
}

void TestOutbox::damagedEntriesAreRefused()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    Setup s;
    const OutboxEntry entry = s.Stored();
    QFile file(s.store->EntryDirectory(entry.id) + QStringLiteral("/entry.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    QVERIFY(text.contains(from));
    text.replace(text.indexOf(from), from.size(), to);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();
    QVERIFY(s.OnDisk().empty());
}

void TestOutbox::deliveryCarriesTheKeysAndEmptiesTheOutbox()
{
    Setup s;
    OutboxEntry entry = s.Stored();
    QCOMPARE(outbox::Deliver(*s.store, entry, *s.comm, false), 0);

    const auto items = s.Posts("/items/create");
    QCOMPARE(items.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(items[0].Header("Idempotency-Key")), entry.itemKey);
    QCOMPARE(QString::fromStdString(items[0].body), entry.document);
    const auto uploads = s.Posts("/items/uploadss");
    QCOMPARE(uploads.size(), std::size_t(2));
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        QCOMPARE(QString::fromStdString(uploads[i].Header("Idempotency-Key")),
                 entry.uploads[i].key);
        const UploadParts parts = SplitUpload(uploads[i].body);
        QVERIFY(parts.wellFormed);
        QCOMPARE(parts.itemId, std::string("100"));
        QVERIFY(parts.disposition.find("zopple" + std::to_string(i + 1) + ".png") !=
                std::string::npos);
    }
    QCOMPARE(entry.itemId, QStringLiteral("100"));
    QVERIFY(s.OnDisk().empty());
    QVERIFY(s.store->HonoursKeys(entry.host)); // it echoed the key
    s.CheckOneCompleteItem();
}

void TestOutbox::aLostAnswerIsResentOnlyWhereKeysAreHonoured_data()
{
    QTest::addColumn<bool>("knownToHonour");
    QTest::addColumn<bool>("dropItem"); // else the first upload's answer is dropped
    QTest::addColumn<bool>("stale");    // made 8 days ago: the service has forgotten its keys
    QTest::newRow("item answer lost, keys honoured") << true << true << false;
    QTest::newRow("upload answer lost, keys honoured") << true << false << false;
    QTest::newRow("item answer lost, no echo seen yet") << false << true << false;
    QTest::newRow("upload answer lost, no echo seen yet") << false << false << false;
    QTest::newRow("item answer lost, keys too old") << true << true << true;
}

void TestOutbox::aLostAnswerIsResentOnlyWhereKeysAreHonoured()
{
    QFETCH(bool, knownToHonour);
    QFETCH(bool, dropItem);
    QFETCH(bool, stale);
    Setup s;
    OutboxEntry entry = s.Stored();
    if (stale) {
        entry.created = entry.created.addDays(-8);
        QVERIFY(s.store->Save(entry));
    }
    if (knownToHonour) {
        s.store->NoteHonoursKeys(entry.host);
    } else {
        s.service.echoKeys = false; // it honours keys but has never said so
    }
    (dropItem ? s.service.dropItemAnswers : s.service.dropUploadAnswers) = 1;

    const std::string target = dropItem ? "/items/create" : "/items/uploadss";
    if (knownToHonour && !stale) {
        // Sent again at once on a fresh connection, with the same key.
        QCOMPARE(outbox::Deliver(*s.store, entry, *s.comm, false), 0);
    } else {
        QCOMPARE(outbox::Deliver(*s.store, entry, *s.comm, false), 2);
        QVERIFY(entry.waitsForUser);
        // The next round in the background leaves it to the user.
        std::vector<OutboxEntry> waiting = s.OnDisk();
        QCOMPARE(waiting.size(), std::size_t(1));
        QCOMPARE(outbox::Deliver(*s.store, waiting[0], *s.comm, false), 2);
        QCOMPARE(s.Posts(target).size(), std::size_t(1));
        // "Send Now": the user resends; the key keeps it to one item all the same.
        QCOMPARE(outbox::Deliver(*s.store, waiting[0], *s.comm, true), 0);
    }
    const auto resent = s.Posts(target);
    QCOMPARE(resent.size(), dropItem ? std::size_t(2) : std::size_t(3));
    QCOMPARE(resent[0].Header("Idempotency-Key"), resent[1].Header("Idempotency-Key"));
    QVERIFY(s.OnDisk().empty());
    s.CheckOneCompleteItem();
}

void TestOutbox::aServiceThatIgnoresKeysSeesThePlainRequest()
{
    // A server that knows nothing of keys: the body is exactly the plain send's, and a lost
    // answer is never repeated on its own (it would file a second item).
    Setup s;
    s.service.honourKeys = false;
    OutboxEntry entry = s.Stored();
    s.service.dropItemAnswers = 1;
    QCOMPARE(outbox::Deliver(*s.store, entry, *s.comm, false), 2);
    QVERIFY(entry.waitsForUser);
    OutboxEntry again = s.OnDisk().at(0);
    QCOMPARE(outbox::Deliver(*s.store, again, *s.comm, false), 2);
    QCOMPARE(s.Posts("/items/create").size(), std::size_t(1));
    QCOMPARE(s.service.Items().size(), std::size_t(1));

    // The same item report as a direct send makes.
    Setup direct;
    CDelivery plain([&] {
        DeliveryContext c = direct.context;
        c.outbox = nullptr;
        return c;
    }());
    QCOMPARE(plain.SendToProject(direct.comm.get(), QStringLiteral("Quorvel"), QString(),
                                 &direct.pictures.list, QString(), direct.project.get()),
             0);
    QCOMPARE(s.Posts("/items/create")[0].body, direct.Posts("/items/create")[0].body);
}

void TestOutbox::crashPointsEndWithOneCompleteItem_data()
{
    QTest::addColumn<int>("point"); // -1: before the item request
    QTest::addColumn<int>("upload");
    QTest::newRow("before the item") << -1 << 0;
    QTest::newRow("after the item") << static_cast<int>(Step::ItemAnswered) << 0;
    QTest::newRow("between uploads") << static_cast<int>(Step::UploadAnswered) << 0;
    QTest::newRow("after the last upload") << static_cast<int>(Step::UploadAnswered) << 1;
}

void TestOutbox::crashPointsEndWithOneCompleteItem()
{
    QFETCH(int, point);
    QFETCH(int, upload);
    Setup s;
    s.store->NoteHonoursKeys(outbox::CurrentService(*s.comm));

    // The send runs in a child that is killed, as by SIGKILL or a power cut, the moment the
    // service's answer is in and before it is written down.
    const pid_t child = ::fork();
    if (child == 0) {
        OutboxEntry entry = s.Stored();
        if (point < 0) {
            ::raise(SIGKILL);
        }
        outbox::Deliver(*s.store, entry, *s.comm, false, [&](Step step, int index) {
            if (static_cast<int>(step) == point && index == upload) {
                ::raise(SIGKILL);
            }
        });
        ::_exit(3); // the kill point was never reached
    }
    QVERIFY(child > 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // The next start finds the entry and finishes it.
    std::vector<OutboxEntry> left = s.OnDisk();
    QCOMPARE(left.size(), std::size_t(1));
    CInetComm fresh(s.f.Context(*s.server));
    COutboxStore store(s.store->Directory());
    QCOMPARE(outbox::Deliver(store, left[0], fresh, false), 0);
    QVERIFY(s.OnDisk().empty());
    s.CheckOneCompleteItem();
}

void TestOutbox::entriesWaitForTheirAccount()
{
    Setup s(1);
    OutboxEntry entry = s.Stored();
    s.f.SignedIn(QStringLiteral("bob"), QStringLiteral("other"));
    QCOMPARE(outbox::Deliver(*s.store, entry, *s.comm, true), outbox::kOtherAccount);
    QVERIFY(s.server->Requests().empty());
    QCOMPARE(s.OnDisk().size(), std::size_t(1));

    s.f.SignedIn(QStringLiteral("ann"), QStringLiteral("secret"));
    QCOMPARE(outbox::Deliver(*s.store, entry, *s.comm, false), 0);
    s.CheckOneCompleteItem();
}

void TestOutbox::failedEditorSendIsKeptUntilTheUserChooses()
{
    Setup s(1);
    CDelivery delivery(s.context);
    s.service.echoKeys = false; // not known to honour keys: a lost answer is the user's call
    s.service.dropUploadAnswers = 1;
    QCOMPARE(delivery.SendToProject(s.comm.get(), QStringLiteral("Quorvel"), QString(),
                                    &s.pictures.list, QString(), s.project.get()),
             2);
    QVERIFY(delivery.Kept());
    const std::vector<OutboxEntry> kept = s.OnDisk();
    QCOMPARE(kept.size(), std::size_t(1));
    QVERIFY(kept[0].itemCreated);
    // Held for the editor: the background outbox leaves it alone meanwhile.
    QVERIFY(s.store->IsHeld(kept[0].id));

    // "Try Again" continues with the upload; no second item.
    QCOMPARE(delivery.SendKeptAgain(s.comm.get()), 0);
    QVERIFY(!delivery.Kept());
    QCOMPARE(delivery.LastItemId(), QStringLiteral("100"));
    QVERIFY(s.OnDisk().empty());
    s.CheckOneCompleteItem();

    // "Keep in Outbox" releases it to the outbox; "Back to Editor" forgets it.
    s.service.dropItemAnswers = 2;
    for (const bool keep : {true, false}) {
        QCOMPARE(delivery.SendToProject(s.comm.get(), QStringLiteral("Quorvel"), QString(),
                                        &s.pictures.list, QString(), s.project.get()),
                 2);
        QVERIFY(delivery.Kept());
        const QString id = s.OnDisk().back().id;
        keep ? delivery.LeaveKept() : delivery.DropKept();
        QCOMPARE(s.store->IsHeld(id), false);
        QCOMPARE(s.store->Load(id).has_value(), keep);
    }
}

void TestOutbox::schedulerBacksOffAndNoticesTheServiceComingBack()
{
    int port = 0;
    {
        const TestHttpServer probe;
        port = probe.Port();
    }
    auto s = std::make_unique<Setup>(1, port);
    s->Stored();
    ServiceContext context = s->f.Context(*s->server);
    COutboxScheduler::Timing timing;
    timing.startDelayMs = 0;
    timing.firstDelayMs = 40;
    timing.longestDelayMs = 160;
    timing.watchMs = 30;

    // The service goes away: rounds fail, each wait twice the last, up to the longest.
    s->server.reset();
    COutboxScheduler scheduler(*s->store, context, timing);
    QSignalSpy delivered(&scheduler, &COutboxScheduler::Delivered);
    scheduler.Start();
    QTRY_COMPARE_WITH_TIMEOUT(scheduler.DelayMs(), 160, 10000);
    QCOMPARE(s->OnDisk().size(), std::size_t(1));

    // It comes back on its port: the watch sees it and delivers at once.
    s->server = std::make_unique<TestHttpServer>(false, port);
    QVERIFY(s->server->IsListening());
    s->service.Attach(*s->server);
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 10000);
    QCOMPARE(delivered[0][0].toInt(), 1);
    QCOMPARE(delivered[0][1].toInt(), 0);
    QVERIFY(s->OnDisk().empty());
    s->CheckOneCompleteItem();
}

void TestOutbox::schedulerSendsWhenTheNetworkComesBack()
{
    // A service by name (mapped to the loopback server), which needs the network.
    Setup s(1);
    s.f.Configure(QStringLiteral("service.example"), s.server->Port());
    s.Stored();
    bool network = false;
    ServiceContext context = s.f.Context(*s.server);
    context.hasNetwork = [&network] { return network; };
    context.connectTo = {"service.example:" + std::to_string(s.server->Port()) +
                         ":127.0.0.1:" + std::to_string(s.server->Port())};
    COutboxScheduler::Timing timing;
    timing.startDelayMs = 0;
    timing.firstDelayMs = 60000; // no retry within the test: only the watch can send
    timing.watchMs = 20;
    COutboxScheduler scheduler(*s.store, context, timing);
    QSignalSpy delivered(&scheduler, &COutboxScheduler::Delivered);
    scheduler.Start();
    QTRY_COMPARE(scheduler.DelayMs(), 120000); // the first round failed: no network
    QTest::qWait(100);
    QVERIFY(s.server->Requests().empty());

    network = true;
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 10000);
    QCOMPARE(scheduler.DelayMs(), 60000); // success starts the backoff afresh
    s.CheckOneCompleteItem();
}

void TestOutbox::schedulerTakesUpASendLeftToIt()
{
    Setup s(1);
    COutboxScheduler::Timing timing;
    timing.startDelayMs = 0;
    timing.firstDelayMs = 50;
    COutboxScheduler scheduler(*s.store, s.f.Context(*s.server), timing);
    QSignalSpy delivered(&scheduler, &COutboxScheduler::Delivered);
    scheduler.Start();
    QTest::qWait(100); // an empty outbox: nothing to do, nothing scheduled

    // The editor's failed send, kept and then left to the outbox.
    CDelivery editor(s.context);
    s.service.refuseItems = 1;
    QCOMPARE(editor.SendToProject(s.comm.get(), QStringLiteral("Quorvel"), QString(),
                                  &s.pictures.list, QString(), s.project.get()),
             4);
    QTest::qWait(150);
    QVERIFY(delivered.isEmpty()); // held by the editor while the user chooses
    editor.LeaveKept();
    QTRY_COMPARE(delivered.size(), 1);
    s.CheckOneCompleteItem();
}

QTEST_MAIN(TestOutbox)
#include "tst_outbox.moc"
