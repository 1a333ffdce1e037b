// The session's kind from its environment, the Qt platform chosen from it before Qt starts,
// and the single-instance key, which follows the display of that session. Runs without a
// QGuiApplication: everything here is decided before one exists.
#include "platform/display/session_kind.h"
#include "platform/display/wayland_display.h"
#include "platform/instance/instance_checker.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// The variables the tests treat as the whole environment of a session. A variable missing here is
// left alone by SetEnvironment, as XDG_RUNTIME_DIR is.
const char* const kVariables[] = {"QUORVEL_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
                                  "QT_QPA_PLATFORM", "DISPLAY"};

// Sets the variables of a "NAME=value NAME=value" list and unsets the others of kVariables.
void SetEnvironment(const QString& assignments)
{
    // Clearing comes first, so a row states its environment completely: what it leaves out is
    // unset, not inherited from the shell or from the row before.
    for (const char* name : kVariables) {
        qunsetenv(name);
    }
    // Without SkipEmptyParts an empty list would split into one empty part, and qputenv would be
    // called with an empty name.
    for (const QString& assignment : assignments.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The value is everything after the first '=', so it may hold further '=' signs, but no
        // space, which ends the assignment.
        qputenv(assignment.section(QLatin1Char('='), 0, 0).toLatin1().constData(),
                assignment.section(QLatin1Char('='), 1).toLocal8Bit());
    }
}

} // namespace

class TestSessionKind : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each data row too, and so also removes the QT_QPA_PLATFORM that ChooseQtPlatform
    // has written.
    void cleanup() { SetEnvironment(QString()); }

    void theSessionChoosesQtsPlatform_data()
    {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM once chosen; empty: unset

        QTest::newRow("x11 session") << "DISPLAY=:0" << false << "";
        QTest::newRow("nothing at all") << "" << false << "";
        QTest::newRow("wayland display") << "WAYLAND_DISPLAY=wayland-0" << true << "wayland";
        // XWayland's DISPLAY beside it changes nothing.
        QTest::newRow("wayland with xwayland")
            << "WAYLAND_DISPLAY=wayland-1 DISPLAY=:1" << true << "wayland";
        // The session type is enough by itself: no WAYLAND_DISPLAY is set here, and DISPLAY does
        // not turn the session into X11.
        QTest::newRow("session type") << "XDG_SESSION_TYPE=wayland DISPLAY=:1" << true << "wayland";
        QTest::newRow("session type in capitals")
            << "XDG_SESSION_TYPE=Wayland" << true << "wayland";
        QTest::newRow("x11 session type") << "XDG_SESSION_TYPE=x11 DISPLAY=:0" << false << "";
        QTest::newRow("forced x11")
            << "QUORVEL_PLATFORM=x11 WAYLAND_DISPLAY=wayland-0 DISPLAY=:1" << false << "xcb";
        QTest::newRow("forced x11 over qt's choice")
            << "QUORVEL_PLATFORM=x11 QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-0" << false
            << "xcb";
        QTest::newRow("forced wayland")
            << "QUORVEL_PLATFORM=wayland DISPLAY=:0" << true << "wayland";
        // A platform the user chose stays (the tests' offscreen one too).
        QTest::newRow("user's choice")
            << "QT_QPA_PLATFORM=offscreen WAYLAND_DISPLAY=wayland-0" << true << "offscreen";
        // The two answers part here: Detect still reports a Wayland session, while IsWayland is
        // false because Qt will run on xcb.
        QTest::newRow("user's xcb in wayland")
            << "QT_QPA_PLATFORM=xcb WAYLAND_DISPLAY=wayland-0" << true << "xcb";
    }
    void theSessionChoosesQtsPlatform()
    {
        QFETCH(QString, environment);
        QFETCH(bool, wayland);
        QFETCH(QString, platform);
        SetEnvironment(environment);
        // Detect is asked before ChooseQtPlatform changes QT_QPA_PLATFORM, so it judges the row's
        // own environment.
        QCOMPARE(session_kind::Detect(QProcessEnvironment::systemEnvironment()) ==
                     session_kind::Kind::Wayland,
                 wayland);
        session_kind::ChooseQtPlatform();
        // qgetenv gives an empty array for an unset variable, which is why the rows write "" for a
        // platform left to Qt.
        QCOMPARE(QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM")), platform);
        // What the rest of the program is told: the platform Qt will run on.
        QCOMPARE(session_kind::IsWayland(),
                 platform.startsWith(QLatin1String("wayland")) || (platform.isEmpty() && wayland));
    }

    void theInstanceKeyFollowsTheSessionsDisplay_data()
    {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("ending");
        // The display's name is made fit for a key: ":3" becomes "_3" after the dash. A Wayland
        // key has "wayland_" before the socket's name, so the two kinds of session do not share a
        // key.
        QTest::newRow("x11") << "DISPLAY=:3"
                             << "-_3";
        QTest::newRow("wayland") << "WAYLAND_DISPLAY=wayland-2 DISPLAY=:3"
                                 << "-wayland_wayland-2";
        // With no WAYLAND_DISPLAY the key takes wayland-0, the name a Wayland client tries by
        // default.
        QTest::newRow("wayland by session type") << "XDG_SESSION_TYPE=wayland DISPLAY=:3"
                                                 << "-wayland_wayland-0";
        // Each slash turns into an underscore, the leading one too, hence the double underscore
        // after "wayland".
        QTest::newRow("absolute socket") << "WAYLAND_DISPLAY=/run/user/1000/wayland-9"
                                         << "-wayland__run_user_1000_wayland-9";
        QTest::newRow("forced x11") << "QUORVEL_PLATFORM=x11 WAYLAND_DISPLAY=wayland-2 DISPLAY=:3"
                                    << "-_3";
    }
    void theInstanceKeyFollowsTheSessionsDisplay()
    {
        QFETCH(QString, environment);
        QFETCH(QString, ending);
        SetEnvironment(environment);
        const QString key = CInstanceChecker::MakeKey(QStringLiteral("OrnatQuorvel"));
        // Just the ending is compared; what MakeKey puts before the display is not fixed by this
        // test.
        QVERIFY2(key.endsWith(ending), qPrintable(key));
        QVERIFY(!key.contains(QLatin1Char('/')));
    }

    void aMissingCompositorIsSaidBeforeQtStarts()
    {
        QTemporaryDir runtime;
        SetEnvironment(QStringLiteral("QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-5"));
        // The directory is new and empty, so no socket named wayland-5 can answer in it. The
        // second SetEnvironment below keeps this variable, so the two checks differ in the Qt
        // platform alone.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        QCOMPARE(
            wayland_display::StartupProblem(),
            QStringLiteral("quorvel: needs a Wayland compositor, and none answers on wayland-5."));
        // Not Qt's Wayland platform: nothing to ask.
        SetEnvironment(QStringLiteral("QT_QPA_PLATFORM=offscreen WAYLAND_DISPLAY=wayland-5"));
        QCOMPARE(wayland_display::StartupProblem(), QString());
    }
};

// A main with a QGuiApplication would have Qt read QT_QPA_PLATFORM before the first row could set
// it.
QTEST_GUILESS_MAIN(TestSessionKind)
#include "tst_session_kind.moc"
