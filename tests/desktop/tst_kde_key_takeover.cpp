// KDE's takeover over D-Bus, against a stand-in of its shortcut service on a private session
// bus (no KDE session runs here): the calls, their argument types and what is put back. What
// KDE itself then does with the key is not tested.
#include "platform/keybinding/kde_key_takeover.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

class TestKdeKeyTakeover : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    QProcess m_service;

    QString NextLine()
    {
        if (!m_service.canReadLine()) {
            m_service.waitForReadyRead(5000);
        }
        return QString::fromUtf8(m_service.readLine()).trimmed();
    }

private slots:
    void initTestCase()
    {
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
        QVERIFY(m_bus.waitForReadyRead(5000));
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Before the first use of the session bus in this process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        m_service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_service.start(QStringLiteral(QUORVEL_KGLOBALACCEL_STAND_IN), QStringList{});
        QCOMPARE(NextLine(), QStringLiteral("ready"));
    }
    void cleanupTestCase()
    {
        m_service.kill();
        m_service.waitForFinished();
        m_bus.kill();
        m_bus.waitForFinished();
    }

    void takenAndGivenBack()
    {
        KdeKeyTakeover takeover;
        QVERIFY(takeover.Detect());
        QVERIFY2(takeover.Plan().contains(QStringLiteral("\"Launch\" of \"Spectacle\"")),
                 qPrintable(takeover.Plan()));
        const std::optional<QString> kept = takeover.Take();
        QVERIFY(kept);
        // PrintScreen goes; Spectacle's other shortcut stays.
        QCOMPARE(NextLine(), QStringLiteral("set org.kde.spectacle.desktop _launch 12000053"));
        QVERIFY(!takeover.Detect());
        QVERIFY(takeover.GiveBack(*kept));
        QCOMPARE(NextLine(),
                 QStringLiteral("set org.kde.spectacle.desktop _launch 1000009,12000053"));
        QVERIFY(takeover.Detect());
    }
};

QTEST_GUILESS_MAIN(TestKdeKeyTakeover)
#include "tst_kde_key_takeover.moc"
