/*
 * Runs the tray's outbox submenu through a real main window that talks to a loopback HTTP service.
 * OutboxShell ties the pieces together: a profile naming the service, a store on disk, and a
 * window that reads both. A test first writes credentials and entries, then calls Start, then
 * sends commands with Run and looks at the store, the menu, the tooltip, the notifications and the
 * service. Whether an entry goes depends on the account it was made for matching the one signed
 * in, and on its server answering.
 */
#include "app/outbox_tray.h"
#include "app/shell_fixture.h"
#include "app/system_tray.h"
#include "delivery/outbox/outbox_delivery.h"
#include "delivery/outbox/outbox_entry.h"
#include "delivery/outbox/outbox_store.h"
#include "delivery/outbox_service.h"
#include "service/credentials.h"
#include "settings/profile_keys.h"
#include "support/fake_xdg_open.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QUrl>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback port that nobody listens on: one the system handed out and that was closed.
int ClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which asks the system to pick a free one;
    // getsockname then reads back which one it was. If socket() fails, bind fails on the bad
    // descriptor and the result is 0.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(fd);
    // The port is stored in network byte order. 0 stands for failure, and the caller checks for it
    // before using the number.
    return bound ? ntohs(address.sin_port) : 0;
}

// The shell over the keyed loopback service, with an outbox in its temporary folder.
struct OutboxShell
{
    // The order of the members matters: the store's path is built from f.dir, so f comes first,
    // and the window comes last so that it is destroyed while the store it points to still exists.
    ShellFixture f;
    TestHttpServer server;
    OutboxService service;
    COutboxStore store{f.dir.filePath(QStringLiteral("state/quorvel/outbox"))};
    std::unique_ptr<ShellWindow> window;

    OutboxShell()
    {
        service.Attach(server);
        settings::WriteInt(f.profile, settings::kHighlightColour, 360); // past the first run
        settings::WriteString(f.profile, settings::kServerName, QStringLiteral("127.0.0.1"));
        settings::WriteInt(f.profile, settings::kServerPort, server.Port());
    }

    // Kept apart from the constructor so that a test can put credentials and entries in place
    // before the window first looks at them.
    void Start()
    {
        CBaseDialog::Collaborators parts = f.Parts();
        parts.service.hosts = {{QStringLiteral("127.0.0.1"), server.Port()}};
        parts.outbox = &store;
        parts.outboxTiming.firstDelayMs = 60000; // only the watch and the user start a round
        // The watch looks every 20 ms, so a wait of 100 ms spans about five of its turns.
        parts.outboxTiming.watchMs = 20;
        window = std::make_unique<ShellWindow>(std::move(parts));
        window->Initialise();
    }

    // An entry made for `user` on this service (or the one on `port`), with one picture.
    void Add(const QString& user, int port = 0)
    {
        OutboxEntry entry;
        entry.created = QDateTime::currentDateTimeUtc();
        entry.account = outbox::AccountTag(user);
        // Port 0 means the fixture's own server; a test that wants an unreachable service passes
        // the closed port here.
        entry.host = QStringLiteral("127.0.0.1:%1").arg(port > 0 ? port : server.Port());
        entry.projectName = QStringLiteral("Bugs");
        entry.document = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><item/>");
        entry.itemKey = outbox::NewKey();
        OutboxUpload upload;
        upload.file = QStringLiteral("picture-1.png");
        upload.fileName = "zopple1.png";
        upload.contentType = "image/png";
        upload.key = outbox::NewKey();
        entry.uploads.push_back(upload);
        // The picture's bytes are filed under the same name the upload carries in `file`. The
        // length of 4 covers the byte 0x89 and the letters PNG. A failing QVERIFY returns from Add
        // only, not from the test that called it.
        QVERIFY(store.Add(entry, {{upload.file, QByteArray("\x89PNG", 4)}}));
    }

    // Matched by the start of the title because the count behind it changes: "Outbox (2)" and
    // "Outbox (0)" are both found. Needs Start to have run; gives null when there is no such
    // submenu.
    QMenu* Submenu() const
    {
        for (QAction* action : window->TrayMenu()->actions()) {
            if (action->menu() && action->menu()->title().startsWith(QStringLiteral("Outbox"))) {
                return action->menu();
            }
        }
        return nullptr;
    }
    // The window is asked first, and the outbox tray gets the command only if the window returns
    // false.
    void Run(int id) { window->OnCommand(id) || window->Outbox()->OnCommand(id); }
    QString Tooltip() const { return window->Tray()->GetTooltipText(); }
};

} // namespace

class TestOutboxTray : public QObject
{
    Q_OBJECT

private slots:
    void waitingSendsShowAndGoWhenTheirAccountSignsIn();
    void sendNowThatSendsNothingSaysWhy_data();
    void sendNowThatSendsNothingSaysWhy();
    void showPicturesOpensTheirFolder_data();
    void showPicturesOpensTheirFolder();
    void discardAsksFirst_data();
    void discardAsksFirst();
};

void TestOutboxTray::waitingSendsShowAndGoWhenTheirAccountSignsIn()
{
    OutboxShell s;
    StoreCredentials(s.f.profile, QStringLiteral("bob"), QStringLiteral("pw"));
    s.Add(QStringLiteral("ann"));
    s.Add(QStringLiteral("ann"));
    s.Start();

    // Made for ann, they wait while bob is signed in; the menu and the tooltip say so.
    QMenu* submenu = s.Submenu();
    QVERIFY(submenu);
    QCOMPARE(submenu->title(), QStringLiteral("Outbox (2)"));
    QVERIFY(submenu->menuAction()->isVisible());
    QStringList texts;
    for (QAction* action : submenu->actions()) {
        texts << action->text();
    }
    QCOMPARE(texts, (QStringList{"Send Now", "Discard", "Show Pictures"}));
    QCOMPARE(s.Tooltip(), QStringLiteral("Quorvel: 2 waiting in the outbox"));
    // The icon's menu keeps its places: the outbox comes right before "E&xit".
    const QList<QAction*> actions = s.window->TrayMenu()->actions();
    QCOMPARE(actions[actions.size() - 3], submenu->menuAction());
    // In a group of its own, not in "&About..."'s.
    QAction* separator = actions[actions.size() - 4];
    QVERIFY(separator->isSeparator());
    QVERIFY(separator->isVisible());
    s.Run(COutboxTray::kCmdSendNow);
    // Long enough for both the command and several turns of the watch to have sent something, so
    // the empty service shows that bob's sign-in releases nothing of ann's.
    QTest::qWait(100);
    QVERIFY(s.service.Items().empty());
    QCOMPARE(s.store.Count(), 2);

    // Ann signs in: the watch notices, both go, the notification says so and the menu item
    // and the tooltip's count go away.
    StoreCredentials(s.f.profile, QStringLiteral("ann"), QStringLiteral("secret"));
    // Nothing but the stored credentials changes here; no command is run, so the 20 ms watch has
    // to start this round by itself.
    QTRY_COMPARE_WITH_TIMEOUT(s.store.Count(), 0, 10000);
    QCOMPARE(s.service.Items().size(), std::size_t(2));
    QCOMPARE(s.service.Uploads().size(), std::size_t(2));
    QTRY_VERIFY(!s.f.notifier.sent.isEmpty());
    // The last message is compared, because the earlier Send Now may have left one of its own.
    QCOMPARE(s.f.notifier.sent.back().body,
             QStringLiteral("The outbox is empty: 2 screenshots sent."));
    // The same submenu and separator pointers are used as before the round: an emptied outbox
    // hides them and does not delete them.
    QVERIFY(!submenu->menuAction()->isVisible());
    QVERIFY(!separator->isVisible());
    QCOMPARE(s.Tooltip(), QStringLiteral("Quorvel"));
}

void TestOutboxTray::sendNowThatSendsNothingSaysWhy_data()
{
    QTest::addColumn<bool>("serviceDown");
    QTest::addColumn<QString>("said");
    QTest::newRow("the service is down")
        << true
        << QStringLiteral("Nothing was sent: Quorvel cannot talk to the Quorvel server just now.  "
                          "1 screenshot still waiting in the outbox.");
    QTest::newRow("another account is signed in")
        << false
        << QStringLiteral("Nothing was sent: what waits in the outbox (1 screenshot) was made "
                          "for another account, and goes when it signs in.");
}

void TestOutboxTray::sendNowThatSendsNothingSaysWhy()
{
    QFETCH(bool, serviceDown);
    QFETCH(QString, said);
    OutboxShell s;
    int port = 0;
    if (serviceDown) {
        port = ClosedPort();
        QVERIFY(port > 0);
        // Profile and entry both name the closed port and ann is signed in, so neither host nor
        // account holds the entry back; only the refused connection does.
        settings::WriteInt(s.f.profile, settings::kServerPort, port);
        StoreCredentials(s.f.profile, QStringLiteral("ann"), QStringLiteral("secret"));
    } else {
        // Here the server answers and the port stays 0, which leaves the account as the one
        // reason.
        StoreCredentials(s.f.profile, QStringLiteral("bob"), QStringLiteral("pw"));
    }
    s.Add(QStringLiteral("ann"), port);
    s.Start();
    // Drops whatever the start reported, so that the count of 1 below is the answer to Send Now.
    s.f.notifier.sent.clear();
    s.Run(COutboxTray::kCmdSendNow);
    QTRY_COMPARE(s.f.notifier.sent.size(), 1);
    QCOMPARE(s.f.notifier.sent[0].body, said);
    QCOMPARE(s.store.Count(), 1);
}

void TestOutboxTray::showPicturesOpensTheirFolder_data()
{
    QTest::addColumn<int>("entries");
    QTest::newRow("one send: its own folder") << 1;
    QTest::newRow("several: the outbox") << 2;
}

void TestOutboxTray::showPicturesOpensTheirFolder()
{
    QFETCH(int, entries);
    // Declared before the shell, so it is in place before the window exists and outlives it.
    FakeXdgOpen opener;
    OutboxShell s;
    for (int i = 0; i < entries; ++i) {
        s.Add(QStringLiteral("ann")); // nobody is signed in: they wait
    }
    s.Start();
    s.Run(COutboxTray::kCmdShowPictures);
    // With one entry the expected folder is that entry's own, found by its id; with two it is the
    // store's top folder, which covers both.
    const QString folder =
        entries == 1 ? s.store.EntryDirectory(s.store.Entries()[0].id) : s.store.Directory();
    QTRY_COMPARE(opener.Opened(), QStringList{QUrl::fromLocalFile(folder).toString()});
}

void TestOutboxTray::discardAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("left");
    QTest::newRow("yes") << int(IMessages::Yes) << 0;
    QTest::newRow("no") << int(IMessages::No) << 1;
}

void TestOutboxTray::discardAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(int, left);
    OutboxShell s;
    s.Add(QStringLiteral("ann")); // nobody is signed in: it waits
    s.Start();
    // The answer has to be queued first, since the question is asked and answered inside Run; the
    // checks below follow without waiting.
    s.f.messages.answers = {answer};
    s.Run(COutboxTray::kCmdDiscard);
    QCOMPARE(s.f.messages.shown.size(), 1);
    QCOMPARE(
        s.f.messages.shown[0].text,
        QStringLiteral("Discard the 1 screenshot waiting in the outbox?  It will not be sent."));
    QCOMPARE(s.store.Count(), left);
    // After "yes" the submenu is still found, now titled "Outbox (0)"; after "no" it stays at
    // "Outbox (1)".
    QCOMPARE(s.Submenu()->title(), QStringLiteral("Outbox (%1)").arg(left));
}

QTEST_MAIN(TestOutboxTray)
#include "tst_outbox_tray.moc"
