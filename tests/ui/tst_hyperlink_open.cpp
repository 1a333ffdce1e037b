/*
 * Clicks links, or calls the opener directly, while a fake xdg-open records the addresses it gets
 * or fails in a chosen way. The fake has to exist before the click or call, and Arrange sets how
 * it behaves. A failure travels from the process through the link to RecordingMessages, where the
 * test reads the text, icon and buttons. The table of reason texts is also checked by itself,
 * without a process.
 */
#include "platform/shell/open_url.h"
#include "support/fake_xdg_open.h"
#include "support/recording_messages.h"
#include "ui/hyper_link.h"

#include <QFileInfo>
#include <QTest>

// Opening a link's address through a real xdg-open process (a stand-in first on PATH), and
// what the user is told when that fails.
class TestHyperLinkOpen : public QObject
{
    Q_OBJECT

private:
    // The ways in which the fake can end or fail to start. Data rows carry the value as int, and
    // failureShowsTheReason casts it back.
    enum class Opener
    {
        Exits,
        Crashes,
        CannotRun,
        Missing
    };

    static void Arrange(FakeXdgOpen& fake, Opener opener, int status)
    {
        switch (opener) {
        case Opener::Exits:
            // `status` matters only in this case; the rows for the other cases pass 0.
            fake.ExitWith(status);
            break;
        case Opener::Crashes:
            fake.DieBy("KILL");
            break;
        case Opener::CannotRun:
            fake.BeUnrunnable();
            break;
        case Opener::Missing:
            fake.Vanish();
            break;
        }
    }

private slots:
    void openingMarksTheLinkVisited()
    {
        FakeXdgOpen opener;
        RecordingMessages messages;
        // Declared after `messages` and so destroyed first, taking the link with it while the
        // recorder is still alive.
        QWidget page;
        auto* link = new CHyperLink(messages, QStringLiteral("Help"), &page);
        link->SetLinkUrl(QStringLiteral("https://forum.quorvel.example/"));
        link->Bind();
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        QTest::mouseClick(link, Qt::LeftButton);
        // Read at once without waiting, so the fake must have recorded the address by the time the
        // click returns.
        QCOMPARE(opener.Opened(), QStringList{QStringLiteral("https://forum.quorvel.example/")});
        QVERIFY(link->IsVisited());
        QVERIFY(messages.shown.isEmpty());
        // A visited link keeps the colour it had at rest; only IsVisited tells the difference.
        QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 150));
    }

    void failureShowsTheReason_data()
    {
        QTest::addColumn<int>("opener");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        // Converts the enum to int and the text to QString, since newRow data must match the
        // column types exactly.
        const auto row = [](const char* name, Opener opener, int status, const char* reason) {
            QTest::newRow(name) << int(opener) << status << QString::fromUtf8(reason);
        };
        // Exit 1 and exit 2 share one text, so the user is not told which of the two occurred.
        row("bad arguments (exit 1)", Opener::Exits, 1, "The specified file was not found.");
        row("no such file (exit 2)", Opener::Exits, 2, "The specified file was not found.");
        row("no browser (exit 3)", Opener::Exits, 3,
            "There is no application associated\nwith the given filename extension.");
        row("browser failed (exit 4)", Opener::Exits, 4,
            "The filename association is\nincomplete or invalid.");
        // 9 stands for any status without a row of its own: it gets the same text as exit 4.
        row("other exit status", Opener::Exits, 9,
            "The filename association is\nincomplete or invalid.");
        row("killed", Opener::Crashes, 0, "The operating system is out\nof memory or resources.");
        // A program that is present but cannot be started is told apart from one that is missing,
        // which gives the text of exit 3.
        row("cannot be run", Opener::CannotRun, 0,
            "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
        row("not installed", Opener::Missing, 0,
            "There is no application associated\nwith the given filename extension.");
    }

    void failureShowsTheReason()
    {
        QFETCH(int, opener);
        QFETCH(int, status);
        QFETCH(QString, reason);
        FakeXdgOpen fake;
        Arrange(fake, Opener(opener), status);
        RecordingMessages messages;
        QWidget page;
        auto* link = new CHyperLink(messages, QStringLiteral("Forgot your password?"), &page);
        link->SetLinkUrl(QStringLiteral("https://www.quorvel.example/account/forgot"));
        link->Bind();
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(messages.shown.size(), 1);
        // The reason follows a fixed heading and a blank line. For exit 2 the whole text is
        // "Unable to open hyperlink:", an empty line and "The specified file was not found."
        QCOMPARE(messages.shown[0].text, QStringLiteral("Unable to open hyperlink:\n\n") + reason);
        QCOMPARE(messages.shown[0].icon, IMessages::Icon::Exclamation);
        QCOMPARE(messages.shown[0].buttons, IMessages::Buttons::Ok);
        // Only a successful opening marks the link as visited, so a failed one leaves it as it
        // was.
        QVERIFY(!link->IsVisited());
    }

    void reasonTexts_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("reason");
        QTest::newRow("0") << 0 << "The operating system is out\nof memory or resources.";
        QTest::newRow("3") << 3 << "The specified path was not found.";
        QTest::newRow("5") << 5 << "The operating system denied\naccess to the specified file.";
        QTest::newRow("8") << 8 << "There was not enough memory to complete the operation.";
        // The comparison is exact, so trimming the blank at the end of this text on either side
        // makes the row fail.
        QTest::newRow("26 keeps its trailing blank") << 26 << "A sharing violation occurred. ";
        QTest::newRow("28") << 28
                            << "The DDE transaction could not\nbe completed because the request "
                               "timed out.";
        QTest::newRow("29") << 29 << "The DDE transaction failed.";
        QTest::newRow("30") << 30
                            << "The DDE transaction could not\nbe completed because other DDE "
                               "transactions\nwere being processed.";
        QTest::newRow("32") << 32 << "The specified dynamic-link library was not found.";
        // 4 lies between 3 and 5, which both have texts, so this shows that results are matched
        // one by one and not by range. The number itself is put into the general text.
        QTest::newRow("4 is unknown") << 4 << "Unknown Error (4) occurred.";
        QTest::newRow("1 is unknown") << 1 << "Unknown Error (1) occurred.";
    }

    void reasonTexts()
    {
        QFETCH(int, result);
        QFETCH(QString, reason);
        QCOMPARE(CHyperLink::ErrorReason(result), reason);
    }

    void addressIsOneArgumentWithoutAShell()
    {
        FakeXdgOpen opener;
        // The space, quotes, semicolon, backquotes and ampersand would split or run if a shell
        // read the address, and %1 would be replaced if it were used as a QString pattern. One
        // identical list entry proves that neither happens.
        const QString url = QStringLiteral("https://x.example/a b?q=\"$(touch pwned)\";`id`&c=%1");
        QCOMPARE(shell::OpenUrl(url), int(shell::kOpened));
        QCOMPARE(opener.Opened(), QStringList{url});
    }

    void browserInTheForegroundCountsAsOpened()
    {
        FakeXdgOpen opener;
        opener.Linger(1);
        // The wait is cut to 300 ms so that it ends while the opener still runs. Running out of
        // time counts as opened, not as a failure.
        QCOMPARE(shell::OpenUrl(QStringLiteral("https://www.quorvel.example/"),
                                std::chrono::milliseconds(300)),
                 int(shell::kOpened));
        QCOMPARE(opener.Opened(), QStringList{QStringLiteral("https://www.quorvel.example/")});

        // It was left running, and is reaped and let go once it ends.
        const QString proc = QStringLiteral("/proc/%1").arg(opener.Pid());
        // The path names the opener only if a real process id was recorded.
        QVERIFY(opener.Pid() > 0);
        QVERIFY(QFileInfo::exists(proc));
        // An ended process keeps its /proc entry until its parent collects it, so the entry's
        // disappearance proves the reaping and not just the exit. The macro runs the event loop
        // meanwhile, so the end can be noticed.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(proc), 10000);
        // Delivers pending deleteLater calls now, so objects waiting for deletion are gone before
        // the test ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_MAIN(TestHyperLinkOpen)
#include "tst_hyperlink_open.moc"
