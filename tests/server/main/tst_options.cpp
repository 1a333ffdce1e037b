// The service's settings for mail, the storage quota and the upload rate, as the command
// line and the environment give them.

#include "main/options.h"

#include <QTest>

class TestOptions : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every row. The variable belongs to the whole process, so a value set for one
    // row, or inherited from the shell, would otherwise reach the next.
    void init() { qunsetenv("QUORVEL_SMTP_URL"); }

    // A non-empty error is a text the message must contain, and it means that parsing must fail.
    // The columns after it are then mere fillers, as the test returns before comparing them.
    void accountSettings_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QString>("error");
        QTest::addColumn<qint64>("quota");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("from");
        // Without any flags the quota is 0, the rate 120, no relay is set, and the sender is made
        // from the service's name and localhost.
        QTest::newRow("defaults") << QStringList{} << QByteArray() << QString() << qint64(0) << 120
                                  << QString() << QStringLiteral("quorvel-server@localhost");
        // A megabyte counts as 2^20 bytes, so 5 becomes 5242880. A rate of 0 is accepted and kept
        // as 0, not replaced by the default of 120.
        QTest::newRow("quota and rate")
            << QStringList{"--quota-mb", "5", "--upload-rate", "0"} << QByteArray() << QString()
            << qint64(5 << 20) << 0 << QString() << QStringLiteral("quorvel-server@localhost");
        // No sender is given, so its part after the @ follows --domain.
        QTest::newRow("relay") << QStringList{"--smtp-url", "smtps://mail.example.org:465",
                                              "--domain", "qv.example.org"}
                               << QByteArray() << QString() << qint64(0) << 120
                               << QStringLiteral("smtps://mail.example.org:465")
                               << QStringLiteral("quorvel-server@qv.example.org");
        // The user name and password stay in the address as given. An explicit --smtp-from takes
        // the place of the sender made from the domain.
        QTest::newRow("relay from the environment")
            << QStringList{"--smtp-from", "noreply@example.org"}
            << QByteArray("smtp://u:p@mail.example.org:587") << QString() << qint64(0) << 120
            << QStringLiteral("smtp://u:p@mail.example.org:587")
            << QStringLiteral("noreply@example.org");
        // Both sources are set to different addresses, so the result shows which one wins.
        QTest::newRow("the flag before the environment")
            << QStringList{"--smtp-url", "smtp://127.0.0.1:2525"} << QByteArray("smtp://other")
            << QString() << qint64(0) << 120 << QStringLiteral("smtp://127.0.0.1:2525")
            << QStringLiteral("quorvel-server@localhost");
        QTest::newRow("not an SMTP address")
            << QStringList{"--smtp-url", "http://mail"} << QByteArray() << QStringLiteral("smtp://")
            << qint64(0) << 0 << QString() << QString();
        // The address from the environment is checked like the flag's, and the message names the
        // variable so that the operator knows where to look.
        QTest::newRow("environment not an SMTP address")
            << QStringList{} << QByteArray("mail.example.org") << QStringLiteral("QUORVEL_SMTP_URL")
            << qint64(0) << 0 << QString() << QString();
        // In a mail header, what follows the line break would be read as a header of its own, here
        // a further recipient, so the sender must be refused.
        QTest::newRow("sender with a line break")
            << QStringList{"--smtp-from", "a@b\r\nBcc: c@d"} << QByteArray()
            << QStringLiteral("plain mail address") << qint64(0) << 0 << QString() << QString();
        QTest::newRow("negative quota")
            << QStringList{"--quota-mb", "-1"} << QByteArray() << QStringLiteral("--quota-mb")
            << qint64(0) << 0 << QString() << QString();
    }

    void accountSettings()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, environment);
        QFETCH(QString, error);
        QFETCH(qint64, quota);
        QFETCH(int, rate);
        QFETCH(QString, url);
        QFETCH(QString, from);
        // An empty column leaves the variable unset, which is not the same as setting it to an
        // empty value.
        if (!environment.isEmpty()) {
            qputenv("QUORVEL_SMTP_URL", environment);
        }
        // Holds the flags only, with no program name in front.
        std::vector<std::string> argv;
        for (const QString& a : args) {
            argv.push_back(a.toStdString());
        }
        qs::ServerSettings s;
        std::string message;
        bool help = false;
        const bool ok = qs::ParseServeOptions(argv, s, message, help);
        // Checks both directions: rows with an error must fail and all others must parse.
        QCOMPARE(ok, error.isEmpty());
        if (!ok) {
            QVERIFY2(QString::fromStdString(message).contains(error), message.c_str());
            return;
        }
        // QCOMPARE wants the same type on both sides, hence the conversions to the types of the
        // columns.
        QCOMPARE(qint64(s.service.quotaBytes), quota);
        QCOMPARE(int(s.service.uploadsPerMinute), rate);
        QCOMPARE(QString::fromStdString(s.smtpUrl), url);
        QCOMPARE(QString::fromStdString(s.smtpFrom), from);
    }
};

QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
