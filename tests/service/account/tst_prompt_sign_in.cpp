#include "account_fixture.h"
#include "service/account/dialog_sign_in_prompt.h"
#include "service/dialogs/create_account_dlg.h"
#include "service/dialogs/login_dlg.h"
#include "service/service_config.h"
#include "settings/build_config.h"
#include "support/fake_xdg_open.h"
#include "ui/dialog_controls.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using dialog_controls::GetDlgItem;

namespace {

// Acts on dialogs from inside their modal runs, as a user would: each step waits until a
// window of its class is shown, then runs once. Whatever is still open after ten seconds is
// rejected, so that a failed step ends the test instead of hanging it.
class DialogScript : public QObject
{
public:
    DialogScript()
    {
        // With `this` as context the timer dies with the script, so it cannot reject dialogs of a
        // later test.
        QTimer::singleShot(10000, this, [] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* open = qobject_cast<QDialog*>(window); open && open->isVisible()) {
                    open->reject();
                }
            }
        });
    }

    // Arms a step and returns at once; nothing happens until an event loop runs. Steps armed
    // together for the same dialog class would all act on the first such dialog, so a step for a
    // later one is armed from within the earlier step.
    template <class Dialog> void When(std::function<void(Dialog&)> step)
    {
        // Owned by the script, so a step whose dialog never appears is dropped along with it.
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [poll, step] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* shown = qobject_cast<Dialog*>(window); shown && shown->isVisible()) {
                    // Stopped before the step runs, because a step can open another modal dialog
                    // whose event loop would fire this timer again. Deletion is deferred since the
                    // timer is still emitting its signal.
                    poll->stop();
                    poll->deleteLater();
                    step(*shown);
                    return;
                }
            }
        });
        poll->start(5);
    }
};

// The id must belong to a line edit of the dialog, as callers use the result without checking it.
QLineEdit* Edit(const QDialog& dialog, int id)
{
    return GetDlgItem<QLineEdit>(&dialog, id);
}

void Type(const QDialog& dialog, int id, const QString& text)
{
    // Key clicks insert into the existing text. Without clearing, typing "wrong" over a prefilled
    // "secret" would leave both in the field.
    Edit(dialog, id)->clear();
    QTest::keyClicks(Edit(dialog, id), text);
}

void Click(const QDialog& dialog, int id)
{
    QTest::mouseClick(GetDlgItem(&dialog, id), Qt::LeftButton);
}

// isVisible() is true only while the label and its parents are shown, so this is meaningful just
// while the dialog is open.
bool RefusedNoticeShown(const QDialog& dialog)
{
    return GetDlgItem<QLabel>(&dialog, 1070)->isVisible();
}

struct Stored
{
    QString user;
    QString password;
};

// Reads the credentials back in plain form, so that tests can compare them with what was typed
// although the profile holds them encrypted.
Stored StoredCredentials(const Profile& profile)
{
    Stored stored;
    ReadCredentials(profile, stored.user, stored.password);
    return stored;
}

} // namespace

class TestPromptSignIn : public QObject
{
    Q_OBJECT

private slots:
    void init() { DropProxyEnvironment(); }

    void confirmedValuesAreStoredEncrypted()
    {
        TestHttpServer server;
        ServiceFixture f;
        CInetComm comm(f.Context(server));
        DialogScript script;
        // A failed QVERIFY in here returns from the lambda alone. The dialog then stays open until
        // the script's guard rejects it.
        script.When<CLoginDlg>([](CLoginDlg& dialog) {
            QVERIFY(Edit(dialog, 1063)->text().isEmpty());
            QVERIFY(!RefusedNoticeShown(dialog));
            Type(dialog, 1063, QStringLiteral("anna"));
            Type(dialog, 1064, QStringLiteral("Secret 1"));
            Click(dialog, 1);
        });
        QCOMPARE(PromptSignIn(&comm), 0);

        // Reads the raw setting, bypassing decryption, to see what was really written.
        const QByteArray user = settings::ReadBinary(f.profile, settings::kUser);
        const QByteArray password = settings::ReadBinary(f.profile, settings::kPassword);
        QVERIFY(!user.isEmpty() && !user.contains("anna"));
        QVERIFY(!password.isEmpty() && !password.contains("Secret"));
        // Looks through the whole file too, in case the password was written in the clear under
        // some other key.
        QFile file(f.profile.FilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("Secret"));
        QCOMPARE(StoredCredentials(f.profile).user, QStringLiteral("anna"));
        QCOMPARE(StoredCredentials(f.profile).password, QStringLiteral("Secret 1"));
        // Stored before the service has seen them; nothing was shown.
        QVERIFY(server.Requests().empty());
        QVERIFY(f.messages.shown.isEmpty());
    }

    void pageLinksLeadToTheServiceSignedInto_data()
    {
        QTest::addColumn<QString>("host"); // null: none set
        QTest::addColumn<QString>("forgot");
        QTest::addColumn<QString>("help");
        const QString forgot = QString::fromUtf8(build_config::kForgotPasswordUrl);
        const QString forum = QString::fromUtf8(build_config::kForumUrl);
        QTest::newRow("built-in service") << QString() << forgot << forum;
        QTest::newRow("built-in host set")
            << QString::fromUtf8(build_config::kWebHost) << forgot << forum;
        QTest::newRow("alternate host remembered")
            << QString::fromUtf8(service_config::kAlternateWebHost) << forgot << forum;
        QTest::newRow("own service")
            << QStringLiteral("localhost") << QStringLiteral("https://localhost/account/forgot")
            << QStringLiteral("https://localhost/forum");
        QTest::newRow("IPv6 literal")
            << QStringLiteral("::1") << QStringLiteral("https://[::1]/account/forgot")
            << QStringLiteral("https://[::1]/forum");
    }

    void pageLinksLeadToTheServiceSignedInto()
    {
        QFETCH(QString, host);
        TestHttpServer server;
        ServiceFixture f;
        if (!host.isNull()) {
            f.Configure(host, 80);
        }
        CInetComm comm(f.Context(server));
        FakeXdgOpen opener;
        DialogScript script;
        script.When<CLoginDlg>([](CLoginDlg& dialog) {
            Click(dialog, 1066);
            Click(dialog, 1067);
            dialog.reject();
        });
        QCOMPARE(PromptSignIn(&comm), 3);
        QFETCH(QString, forgot);
        QFETCH(QString, help);
        QCOMPARE(opener.Opened(), (QStringList{forgot, help}));
    }

    void credentialsThatCannotBeStoredEndTheSignInWithTheReason()
    {
        TestHttpServer server;
        ServiceFixture f;
        f.Configure(QStringLiteral("127.0.0.1"), server.Port());
        CDialogSignInPrompt prompt;
        ServiceContext context = f.Context(server);
        context.signIn = &prompt;
        CInetComm comm(context);
        // Without OpenSSL's legacy provider there is no RC2.
        QTemporaryDir noModules;
        // An empty module directory keeps OpenSSL from loading the legacy provider, so encrypting
        // the typed values fails.
        qputenv("OPENSSL_MODULES", noModules.path().toLocal8Bit());
        int dialogs = 0;
        DialogScript script;
        script.When<CLoginDlg>([&](CLoginDlg& dialog) {
            ++dialogs;
            Type(dialog, 1063, QStringLiteral("anna"));
            Type(dialog, 1064, QStringLiteral("Secret 1"));
            Click(dialog, 1);
        });
        const int result = comm.Connect();
        // Must precede the checks: a failing QCOMPARE returns from the test and would leave the
        // variable set for the tests after it.
        qunsetenv("OPENSSL_MODULES");
        // Asked once, told why once, and the operation stops quietly: no "signed in", no
        // further passes, nothing sent.
        QCOMPARE(result, 3);
        QCOMPARE(dialogs, 1);
        QCOMPARE(f.messages.shown.size(), 1);
        QVERIFY(f.messages.shown[0].text.contains(QStringLiteral("legacy provider")));
        QVERIFY(server.Requests().empty());
        QVERIFY(settings::ReadBinary(f.profile, settings::kUser).isEmpty());
    }

    void cancelledPromptStoresNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("close button") << false;
    }

    void cancelledPromptStoresNothing()
    {
        QFETCH(bool, escape);
        TestHttpServer server;
        ServiceFixture f;
        f.SignedIn(QStringLiteral("old"), QStringLiteral("pw"));
        // Kept in encrypted form, so the comparison after the cancel shows that the stored value
        // itself was left alone.
        const QByteArray before = settings::ReadBinary(f.profile, settings::kPassword);
        CInetComm comm(f.Context(server));
        CDialogSignInPrompt prompt;
        DialogScript script;
        script.When<CLoginDlg>([escape](CLoginDlg& dialog) {
            QVERIFY(RefusedNoticeShown(dialog));
            // Changes the field first, so that storing on cancel would be noticed.
            Type(dialog, 1064, QStringLiteral("changed"));
            if (escape) {
                // Sent to the edit that has just been typed in; the key has to get through to the
                // dialog and cancel it.
                QTest::keyClick(Edit(dialog, 1064), Qt::Key_Escape);
            } else {
                dialog.close();
            }
        });
        QCOMPARE(prompt.PromptSignIn(&comm, QStringLiteral("old"), QStringLiteral("pw")), 3);
        QCOMPARE(settings::ReadBinary(f.profile, settings::kPassword), before);
        QCOMPARE(StoredCredentials(f.profile).password, QStringLiteral("pw"));
    }

    void refusedCredentialsAreAskedForAgain()
    {
        TestHttpServer server;
        server.RequireAuth(TestHttpServer::Scheme::Digest, "ann", "right");
        ServiceFixture f;
        f.UseServer(server); // ann / secret, which the service refuses
        CDialogSignInPrompt prompt;
        ServiceContext context = f.Context(server);
        context.signIn = &prompt;
        CInetComm comm(context);

        DialogScript script;
        // Connect goes through three passwords: the stored "secret" is refused and opens the first
        // dialog, "wrong" is refused and opens the second, and "right" is accepted, which gives 0.
        script.When<CLoginDlg>([&](CLoginDlg& first) {
            QCOMPARE(Edit(first, 1063)->text(), QStringLiteral("ann"));
            QCOMPARE(Edit(first, 1064)->text(), QStringLiteral("secret"));
            QVERIFY(RefusedNoticeShown(first));
            Type(first, 1064, QStringLiteral("wrong"));
            // Armed only now, since two steps armed from the start would both have matched the
            // first dialog.
            script.When<CLoginDlg>([&](CLoginDlg& second) {
                // What the user confirmed was stored, although the service refused it.
                QCOMPARE(StoredCredentials(f.profile).password, QStringLiteral("wrong"));
                QCOMPARE(Edit(second, 1064)->text(), QStringLiteral("wrong"));
                QVERIFY(RefusedNoticeShown(second));
                Type(second, 1064, QStringLiteral("right"));
                // Confirms with the Return key, where the first dialog was confirmed by a click.
                QTest::keyClick(Edit(second, 1064), Qt::Key_Return);
            });
            Click(first, 1);
        });
        QCOMPARE(comm.Connect(), 0);
        QCOMPARE(StoredCredentials(f.profile).user, QStringLiteral("ann"));
        QCOMPARE(StoredCredentials(f.profile).password, QStringLiteral("right"));
        QVERIFY(server.Requests().back().authorised);
    }

    // Both answers keep the new account. Yes sends the user to the site and ends the operation
    // with 3, while No lets it carry on with 0.
    void newAccountWithSocialLinksOpensTheSiteSignedIn_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("result");
        QTest::newRow("social links now") << int(IMessages::Yes) << 3;
        QTest::newRow("social links later") << int(IMessages::No) << 0;
    }

    void newAccountWithSocialLinksOpensTheSiteSignedIn()
    {
        QFETCH(int, answer);
        TestHttpServer tls(true); // port 443 of the web host, where accounts are created
        TestHttpServer service;   // the web host on its configured port
        service.RequireAuth(TestHttpServer::Scheme::Digest, "newbie", "secret1");
        service.Enqueue(AnswerWith(200));
        service.Enqueue(AnswerWith(
            200, "<remote-login><remote-login-code>c0de</remote-login-code><account>"
                 "<full-domain>newbie.localhost</full-domain></account></remote-login>"));
        ServiceFixture f;
        ServiceContext context = f.Context(service);
        MapLocalhostPort(context, 443, tls);
        f.Configure(QStringLiteral("localhost"), service.Port());
        TrustServer(f, tls);
        f.messages.answers = {answer};
        FakeXdgOpen opener;
        CInetComm comm(context);

        DialogScript script;
        bool signedUp = false;
        script.When<CLoginDlg>([&](CLoginDlg& login) {
            script.When<CCreateAccountDlg>([&](CCreateAccountDlg& signUp) {
                Type(signUp, 1063, QStringLiteral("newbie"));
                Type(signUp, 1047, QStringLiteral("newbie@quorvel.example"));
                Type(signUp, 1064, QStringLiteral("secret1"));
                Type(signUp, 1069, QStringLiteral("secret1"));
                Click(signUp, 1);
                signedUp = true;
            });
            Click(login, 1065);
        });
        QTEST(PromptSignIn(&comm), "result");
        QVERIFY(signedUp);
        QCOMPARE(f.messages.shown.size(), 1);
        QCOMPARE(f.messages.shown[0].title, QStringLiteral("Account Created"));
        QCOMPARE(tls.Requests().size(), size_t(2));
        QVERIFY(tls.Requests()[1].body.find("<login>newbie</login>") != std::string::npos);
        QCOMPARE(StoredCredentials(f.profile).user, QStringLiteral("newbie"));
        QCOMPARE(StoredCredentials(f.profile).password, QStringLiteral("secret1"));

        if (answer == IMessages::Yes) {
            QCOMPARE(opener.Opened(),
                     QStringList{QStringLiteral("https://newbie.localhost:%1/sessions/"
                                                "new?remote_login_code=c0de")
                                     .arg(service.Port())});
            QVERIFY(service.Requests().back().authorised);
        } else {
            QVERIFY(opener.Opened().isEmpty());
            QVERIFY(service.Requests().empty());
        }
    }
};

// The dialogs are widgets and need a QApplication, which this macro creates.
QTEST_MAIN(TestPromptSignIn)
#include "tst_prompt_sign_in.moc"
