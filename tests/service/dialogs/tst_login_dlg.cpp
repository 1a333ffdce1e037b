/*
 * Plays the user of a sign-in dialog, including the way through the sign-up dialog it can open.
 * Values travel through the dialog's public members: set before it is shown they fill the edits,
 * and after RunModal returns Accepted they hold what was entered or what a new account supplied.
 * For the nested dialog a test first hands a lambda to InNextDialog and then clicks the link that
 * opens it; the reverse order would leave nobody to drive the sign-up. Message boxes and account
 * creation go to recording members that both dialogs share.
 */
#include "service/dialogs/create_account_dlg.h"
#include "service/dialogs/dialog_driver.h"
#include "service/dialogs/login_dlg.h"
#include "settings/build_config.h"
#include "support/fake_xdg_open.h"
#include "support/recording_messages.h"
#include "ui/dialog_controls.h"
#include "ui/hyper_link_command.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using dialog_controls::GetDlgItem;

class TestLoginDlg : public QObject
{
    Q_OBJECT

private:
    RecordingMessages m_messages;
    // Not used by a plain sign-in; the sign-up dialog opened from the link sends its request here.
    ScriptedAccountCreation m_accounts;

    static QLabel* Refused(const QDialog& dialog) { return GetDlgItem<QLabel>(&dialog, 1070); }
    // Works for either dialog: both have the user name at 1063 and the password at 1064, so the
    // dialog argument decides whose edit is meant.
    static QLineEdit* Edit(const QDialog& dialog, int id)
    {
        return GetDlgItem<QLineEdit>(&dialog, id);
    }
    // Uses the untyped lookup because the ids passed here belong to push buttons as well as links.
    static void Click(const QDialog& dialog, int id)
    {
        QTest::mouseClick(GetDlgItem(&dialog, id), Qt::LeftButton);
    }
    // The sign-up dialog is looked up as a child object of the sign-in dialog. The result is null
    // while none exists, so callers check it first.
    static CCreateAccountDlg* SignUpDialog(const QDialog& login)
    {
        return login.findChild<CCreateAccountDlg*>();
    }

private slots:
    void init()
    {
        m_messages = {};
        m_accounts = {};
    }

    void looksAsItsTemplate()
    {
        CLoginDlg dialog(m_messages, m_accounts);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Login"));
        QCOMPARE(dialog.size(), dialog.Units().Size(150, 163));
        QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
        // frameGeometry() includes the title bar, and availableGeometry() leaves out panels and
        // docks, so it is the framed window that is centred in the usable area.
        QCOMPARE(dialog.frameGeometry().center(), dialog.screen()->availableGeometry().center());
        QVERIFY(dialog.findChildren<QPushButton*>().size() == 1); // no Cancel button
        // The icon is taken as the first label among the dialog's children, so a label created
        // before it would break this.
        const QLabel* icon = dialog.findChildren<QLabel*>().first();
        QCOMPARE(icon->pixmap().size(), QSize(32, 32));
        QCOMPARE(icon->pos(), dialog.Units().Rect(7, 7, 20, 20).topLeft());
        QCOMPARE(GetDlgItem<QPushButton>(&dialog, 1)->text(), QStringLiteral("Sign In"));
        QVERIFY(GetDlgItem<QPushButton>(&dialog, 1)->isDefault());
        QCOMPARE(Edit(dialog, 1063)->geometry(), dialog.Units().Rect(7, 41, 136, 14));
        QCOMPARE(Edit(dialog, 1063)->echoMode(), QLineEdit::Normal);
        QCOMPARE(Edit(dialog, 1064)->echoMode(), QLineEdit::Password);

        auto* title = GetDlgItem<QLabel>(&dialog, 1071);
        QCOMPARE(title->text(), QStringLiteral("Welcome to Quorvel"));
        QCOMPARE(title->font().weight(), QFont::Bold);
        QCOMPARE(Refused(dialog)->text(),
                 QStringLiteral(
                     "It was not possible to login with the username and password provided."));
        QCOMPARE(Refused(dialog)->palette().color(QPalette::WindowText), QColor(255, 0, 0));

        struct Link
        {
            int id;
            QString text;
            QString url;
        };
        // The sign-up link carries its own text in place of an address: clicking it opens a
        // dialog, not a page. The other two take their addresses from build_config, so the test
        // follows the build's settings.
        const QList<Link> links{
            {1065, "Don't have a Quorvel account?", "Don't have a Quorvel account?"},
            {1066, "Forgot your password?", QString::fromUtf8(build_config::kForgotPasswordUrl)},
            {1067, "Help", QString::fromUtf8(build_config::kForumUrl)},
        };
        for (const Link& expected : links) {
            auto* link = GetDlgItem<CHyperLinkCommand>(&dialog, expected.id);
            QVERIFY(link);
            QCOMPARE(link->text(), expected.text);
            QCOMPARE(link->GetLinkUrl(), expected.url);
            QCOMPARE(link->toolTip(), expected.url);
            QCOMPARE(link->GetUnderlineMode(), int(CHyperLink::kUnderlineAlways));
            // The mode is the setting, the font what is drawn; both are checked.
            QVERIFY(link->font().underline());
        }
        QVERIFY(QString::fromUtf8(build_config::kForgotPasswordUrl).endsWith("/account/forgot"));
    }

    // The notice is expected for one combination: both values present before the dialog opens, as
    // after a refused attempt. A user name alone is a plain prefill.
    void refusedNoticeOnlyForBothValues_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("notice");
        QTest::newRow("first prompt") << ""
                                      << "" << false;
        QTest::newRow("refused credentials") << "anna"
                                             << "secret1" << true;
        QTest::newRow("user name only") << "anna"
                                        << "" << false;
        QTest::newRow("password only") << ""
                                       << "secret1" << false;
    }

    void refusedNoticeOnlyForBothValues()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, notice);
        CLoginDlg dialog(m_messages, m_accounts);
        // Set after construction, so the dialog has to take them over when it is shown.
        dialog.m_strUser = user;
        dialog.m_strPassword = password;
        dialog.show();
        QCOMPARE(Edit(dialog, 1063)->text(), user);
        QCOMPARE(Edit(dialog, 1064)->text(), password);
        QCOMPARE(Refused(dialog)->isVisible(), notice);
    }

    // The user name is checked first: with both fields empty the expected box names the user name
    // alone, whereas the sign-up dialog lists its problems together.
    void missingFieldsAreRefused_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "You must enter a username"
                                    << "Missing username";
        QTest::newRow("no user name") << ""
                                      << "secret1"
                                      << "You must enter a username"
                                      << "Missing username";
        QTest::newRow("no password") << "anna"
                                     << ""
                                     << "You must enter a password"
                                     << "Missing password";
    }

    void missingFieldsAreRefused()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        CLoginDlg dialog(m_messages, m_accounts);
        const int result = RunModal(dialog, [&] {
            QTest::keyClicks(Edit(dialog, 1063), user);
            QTest::keyClicks(Edit(dialog, 1064), password);
            Click(dialog, 1);
            QVERIFY(dialog.isVisible());
            dialog.close(); // the title bar's close button
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_messages.shown[0].text, text);
        QCOMPARE(m_messages.shown[0].title, caption);
        QCOMPARE(m_messages.shown[0].icon, IMessages::Icon::Exclamation);
        QCOMPARE(m_messages.shown[0].buttons, IMessages::Buttons::Ok);
        // In the "no password" row "anna" was typed, yet the member stays empty: a refused and
        // then closed dialog does not write its edits back.
        QVERIFY(dialog.m_strUser.isEmpty());
    }

    void signInGivesTheEnteredValues()
    {
        CLoginDlg dialog(m_messages, m_accounts);
        dialog.m_strUser = QStringLiteral("anna");
        dialog.m_strPassword = QStringLiteral("refused");
        const int result = RunModal(dialog, [&] {
            // The edit holds "refused" from the member, and typing would add to it. The user name
            // is left alone and must come back unchanged.
            Edit(dialog, 1064)->clear();
            QTest::keyClicks(Edit(dialog, 1064), "Secret 2");
            QTest::keyClick(Edit(dialog, 1064), Qt::Key_Return);
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(dialog.m_strUser, QStringLiteral("anna"));
        QCOMPARE(dialog.m_strPassword, QStringLiteral("Secret 2"));
        QVERIFY(!dialog.m_bSetUpSocialLinks);
        QVERIFY(m_messages.shown.isEmpty());
    }

    void escapeCancels()
    {
        CLoginDlg dialog(m_messages, m_accounts);
        const int result = RunModal(dialog, [&] {
            QTest::keyClicks(Edit(dialog, 1063), "anna");
            QTest::keyClick(Edit(dialog, 1063), Qt::Key_Escape);
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(dialog.m_strUser.isEmpty());
    }

    void pageLinksOpenAndCancel_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("status");
        QTest::newRow("forgot password")
            << 1066 << QString::fromUtf8(build_config::kForgotPasswordUrl) << 0;
        QTest::newRow("help") << 1067 << QString::fromUtf8(build_config::kForumUrl) << 0;
        QTest::newRow("no browser") << 1067 << QString::fromUtf8(build_config::kForumUrl) << 3;
    }

    void pageLinksOpenAndCancel()
    {
        QFETCH(int, id);
        QFETCH(QString, url);
        QFETCH(int, status);
        FakeXdgOpen opener;
        opener.ExitWith(status);
        CLoginDlg dialog(m_messages, m_accounts);
        // No closing action follows: the click on a page link is itself expected to end the dialog
        // as cancelled, whether or not the page could be opened.
        const int result = RunModal(dialog, [&] { Click(dialog, id); });
        QCOMPARE(result, int(QDialog::Rejected));
        // The whole list is compared, so a second attempt to open the address would fail the test.
        QCOMPARE(opener.Opened(), QStringList{url});
        if (status == 0) {
            QVERIFY(m_messages.shown.isEmpty());
        } else {
            QCOMPARE(m_messages.shown.size(), 1);
            QCOMPARE(m_messages.shown[0].text,
                     QStringLiteral("Unable to open hyperlink:\n\nThere is no application "
                                    "associated\nwith the given filename extension."));
        }
    }

    void newAccountSignsIn_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("socialLinks");
        QTest::newRow("social links now") << int(IMessages::Yes) << true;
        QTest::newRow("social links later") << int(IMessages::No) << false;
    }

    void newAccountSignsIn()
    {
        QFETCH(int, answer);
        QFETCH(bool, socialLinks);
        m_messages.answers = {answer};
        CLoginDlg dialog(m_messages, m_accounts);
        // Set as the last step of the inner lambda. It stays false if the sign-up dialog did not
        // open or a check in the lambda failed, since QVERIFY then returns from the lambda alone.
        bool signUpRan = false;
        const int result = RunModal(dialog, [&] {
            InNextDialog([&] {
                CCreateAccountDlg* signUp = SignUpDialog(dialog);
                QVERIFY(signUp && signUp->isVisible());
                QVERIFY(!dialog.isVisible()); // hidden, still running
                QTest::keyClicks(Edit(*signUp, 1063), "anna");
                QTest::keyClicks(Edit(*signUp, 1047), "anna@quorvel.example");
                QTest::keyClicks(Edit(*signUp, 1064), "secret1");
                QTest::keyClicks(Edit(*signUp, 1069), "secret1");
                Click(*signUp, 1);
                signUpRan = true;
            });
            // Opens the sign-up dialog, whose success is expected to close the sign-in dialog too,
            // with the new account's values taken over. Nothing presses Sign In here.
            Click(dialog, 1065);
        });
        QVERIFY(signUpRan);
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(dialog.m_strUser, QStringLiteral("anna"));
        QCOMPARE(dialog.m_strPassword, QStringLiteral("secret1"));
        QCOMPARE(dialog.m_bSetUpSocialLinks, socialLinks);
        QCOMPARE(m_accounts.calls.size(), 1);
        // The one box is the sign-up's question; taking over its result adds none.
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_messages.shown[0].title, QStringLiteral("Account Created"));
    }

    void cancelledSignUpShowsTheSignInAgain()
    {
        CLoginDlg dialog(m_messages, m_accounts);
        const int result = RunModal(dialog, [&] {
            InNextDialog([&] {
                CCreateAccountDlg* signUp = SignUpDialog(dialog);
                QVERIFY(signUp);
                QTest::keyClick(signUp, Qt::Key_Escape);
            });
            // The sign-up dialog opens and is cancelled during this click. Checking right here
            // would still be inside the click's event, so the rest is put off by a zero timer to a
            // later pass of the event loop.
            Click(dialog, 1065);
            // The sign-in dialog is back, and still running once this event is over.
            QTimer::singleShot(0, &dialog, [&] {
                QVERIFY(dialog.isVisible());
                QTest::keyClicks(Edit(dialog, 1063), "bert");
                QTest::keyClicks(Edit(dialog, 1064), "pw");
                Click(dialog, 1);
            });
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(dialog.m_strUser, QStringLiteral("bert"));
        QCOMPARE(dialog.m_strPassword, QStringLiteral("pw"));
        QVERIFY(!dialog.m_bSetUpSocialLinks);
        QVERIFY(m_accounts.calls.isEmpty());
    }
};

// Widgets need the QApplication that QTEST_MAIN creates.
QTEST_MAIN(TestLoginDlg)
#include "tst_login_dlg.moc"
