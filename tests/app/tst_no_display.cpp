/*
 * Starts the built program as a child process with a changed environment and checks how it ends: a
 * normal exit, a non-zero code and a single line on standard error. Each data row supplies one
 * display value.
 */
#include <QProcess>
#include <QTest>

// Started where no X server can be reached, the program says so in one line and fails.
class TestNoDisplay : public QObject
{
    Q_OBJECT

private slots:
    void saysItNeedsX11_data()
    {
        QTest::addColumn<QString>("display"); // empty: not set at all
        QTest::newRow("DISPLAY not set") << "";
        QTest::newRow("no server there") << ":987";
    }
    void saysItNeedsX11()
    {
        QFETCH(QString, display);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Left in the environment, these could steer Qt to a platform that needs no X server.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DISPLAY"));
        if (!display.isEmpty()) {
            env.insert(QStringLiteral("DISPLAY"), display);
        }
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QUORVEL_EXE), {});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY(program.exitCode() != 0);
        const QString error = QString::fromLocal8Bit(program.readAllStandardError());
        QCOMPARE(error.count(QLatin1Char('\n')), 1);
        QVERIFY2(error.contains(QStringLiteral("needs an X11 display")), qPrintable(error));
        // Qt's own message about a platform plugin that fails to load speaks of "Reinstalling", so
        // its text must not appear here.
        QVERIFY(!error.contains(QStringLiteral("Reinstalling")));
    }
};

QTEST_GUILESS_MAIN(TestNoDisplay)
#include "tst_no_display.moc"
