/*
 * Plays the user of a sign-up dialog and checks its look, its own input checks, the way it shows
 * answers from the account service, and what it hands back on success. The message boxes and the
 * account service are replaced by two recording members that go into the dialog's constructor. A
 * test that needs the running dialog gives RunModal a lambda that fills in the edits and presses a
 * button; once the dialog has closed, the test compares the result code, the recorded calls or the
 * dialog's public members. Controls are found by their numeric ids.
 */
#include "service/dialogs/create_account_dlg.h"
#include "service/dialogs/dialog_driver.h"
#include "support/recording_messages.h"
#include "ui/dialog_controls.h"

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using dialog_controls::GetDlgItem;

namespace {

// Compared character for character, so the two spaces before "You can" and the line feed belong to
// the expectation.
const QString kCongratulations = QStringLiteral(
    "Congratulations. You have created a new account and have been signed in.  You can start "
    "using Quorvel now.\nWould you like to set up your social links now?");

} // namespace

class TestCreateAccountDlg : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests: `answers` holds the replies to give, `shown` the boxes the dialog asked
    // for.
    RecordingMessages m_messages;
    // An `answer` left at its initial value lets the sign-up succeed; a text in it is a refusal.
    // `calls` records what was sent.
    ScriptedAccountCreation m_accounts;

    static QLabel* Notice(const QDialog& dialog) { return GetDlgItem<QLabel>(&dialog, 1070); }

    // Typing inserts at the cursor and does not clear an edit first, so the tests call this once
    // per dialog. An empty string sends no keys and leaves its edit as it was.
    static void Fill(const QDialog& dialog, const QString& user, const QString& email,
                     const QString& password, const QString& confirmation)
    {
        QTest::keyClicks(GetDlgItem<QLineEdit>(&dialog, 1063), user);
        QTest::keyClicks(GetDlgItem<QLineEdit>(&dialog, 1047), email);
        QTest::keyClicks(GetDlgItem<QLineEdit>(&dialog, 1064), password);
        QTest::keyClicks(GetDlgItem<QLineEdit>(&dialog, 1069), confirmation);
    }

    // The click is delivered synchronously: when this returns, the dialog's handler has run and
    // the notice can be checked at once.
    static void SignUp(const QDialog& dialog)
    {
        QTest::mouseClick(GetDlgItem<QPushButton>(&dialog, 1), Qt::LeftButton);
    }

private slots:
    // Qt Test runs this before each test function and each data row. Without it the second row of
    // successAsksAboutSocialLinks would find two recorded boxes where it expects one.
    void init()
    {
        m_messages = {};
        m_accounts = {};
    }

    void looksAsItsTemplate()
    {
        CCreateAccountDlg dialog(m_messages, m_accounts);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Account Creation"));
        QCOMPARE(dialog.size(), dialog.Units().Size(272, 193));
        QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);

        auto* title = GetDlgItem<QLabel>(&dialog, 1071);
        QCOMPARE(title->text(), QStringLiteral("Create an account for Quorvel"));
        QCOMPARE(title->font().weight(), QFont::Bold);

        // Hints: italic, 90 % of the dialog font's height, cut toward zero.
        const int dialogPixels = QFontInfo(dialog.font()).pixelSize();
        for (int id : {1072, 1073}) {
            const QFont hint = GetDlgItem<QLabel>(&dialog, id)->font();
            QVERIFY(hint.italic());
            // The multiplication has to come first: 13 pixels give 117 / 10 = 11, while 9 / 10
            // alone would be 0. QFont::pixelSize() is -1 for a font set in points, so the hint
            // font must be set in pixels.
            QCOMPARE(hint.pixelSize(), dialogPixels * 9 / 10);
        }
        QCOMPARE(GetDlgItem<QLabel>(&dialog, 1072)->text(),
                 QStringLiteral("(Min 4 alphanumeric characters)"));
        QCOMPARE(GetDlgItem<QLabel>(&dialog, 1073)->text(), QStringLiteral("(Min 6 characters)"));

        QCOMPARE(GetDlgItem<QLineEdit>(&dialog, 1063)->echoMode(), QLineEdit::Normal);
        QCOMPARE(GetDlgItem<QLineEdit>(&dialog, 1047)->echoMode(), QLineEdit::Normal);
        QCOMPARE(GetDlgItem<QLineEdit>(&dialog, 1064)->echoMode(), QLineEdit::Password);
        QCOMPARE(GetDlgItem<QLineEdit>(&dialog, 1069)->echoMode(), QLineEdit::Password);
        QCOMPARE(GetDlgItem<QLineEdit>(&dialog, 1069)->geometry(),
                 dialog.Units().Rect(102, 122, 163, 14));

        QCOMPARE(GetDlgItem<QPushButton>(&dialog, 1)->text(), QStringLiteral("Sign Up"));
        // The default button is what Return in an edit presses; successAsksAboutSocialLinks relies
        // on it.
        QVERIFY(GetDlgItem<QPushButton>(&dialog, 1)->isDefault());
        QCOMPARE(GetDlgItem<QPushButton>(&dialog, 2)->text(), QStringLiteral("Cancel"));

        QVERIFY(!Notice(dialog)->isVisible());
        QCOMPARE(Notice(dialog)->text(), QStringLiteral("All fields are required"));
        QCOMPARE(Notice(dialog)->palette().color(QPalette::WindowText), QColor(255, 0, 0));

        // Labels name their edits; a trailing ampersand gives no mnemonic.
        QStringList labels;
        // Collects entries such as "&Email->1047" and passes over labels without a buddy. The
        // comparison follows the order of findChildren(), so moving a label that has a buddy
        // changes the outcome.
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label->buddy()) {
                labels << label->text() + "->" + label->buddy()->objectName();
            }
        }
        QCOMPARE(labels, (QStringList{"Username&->1063", "&Email->1047", "&Password->1064",
                                      "Password &Confirmation->1069"}));
    }

    void problemsAreListedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QStringList>("fields"); // user, e-mail, password, confirmation
        QTest::addColumn<QString>("problems");
        QTest::newRow("all empty") << QStringList{"", "", "", ""}
                                   << "Username required\nYou must enter a valid email "
                                      "address\nYou must enter a password\n";
        // An empty password differs from "secret", so the mismatch is reported on top of the
        // missing password. With four empty fields both passwords are equal and that fourth line
        // is absent.
        QTest::newRow("only the confirmation")
            << QStringList{"", "", "", "secret"}
            << "Username required\nYou must enter a valid email address\nYou must enter a "
               "password\nYour passwords must match\n";
        QTest::newRow("letter case differs")
            << QStringList{"anna", "anna@quorvel.example", "Secret1", "secret1"}
            << "Your passwords must match\n";
        QTest::newRow("no e-mail") << QStringList{"anna", "", "secret1", "secret1"}
                                   << "You must enter a valid email address\n";
    }

    void problemsAreListedBeforeAnythingIsSent()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, problems);
        CCreateAccountDlg dialog(m_messages, m_accounts);
        const int result = RunModal(dialog, [&] {
            Fill(dialog, fields[0], fields[1], fields[2], fields[3]);
            SignUp(dialog);
            QVERIFY(dialog.isVisible());
            QVERIFY(Notice(dialog)->isVisible());
            QCOMPARE(Notice(dialog)->text(), problems);
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QCOMPARE(result, int(QDialog::Rejected));
        // A problem found by the dialog itself reaches neither the account service nor a message
        // box; the notice is the sole place it appears.
        QVERIFY(m_accounts.calls.isEmpty());
        QVERIFY(m_messages.shown.isEmpty());
    }

    void serviceErrorsStayInTheDialog()
    {
        // A three-letter name passes the dialog's own checks; the service refuses it.
        m_accounts.answer = QStringLiteral("Login is too short\nEmail has already been taken\n");
        CCreateAccountDlg dialog(m_messages, m_accounts);
        const int result = RunModal(dialog, [&] {
            Fill(dialog, "ann", "ann@quorvel.example", "secret1", "secret1");
            SignUp(dialog);
            QVERIFY(dialog.isVisible());
            QCOMPARE(Notice(dialog)->text(), m_accounts.answer);
            QVERIFY(Notice(dialog)->isVisible());
            QCOMPARE(GetDlgItem<QLineEdit>(&dialog, 1063)->text(), QStringLiteral("ann"));
            QCOMPARE(GetDlgItem<QLineEdit>(&dialog, 1064)->text(), QStringLiteral("secret1"));

            // A second try with a problem of the dialog's own replaces the service's text.
            GetDlgItem<QLineEdit>(&dialog, 1069)->clear();
            SignUp(dialog);
            QCOMPARE(Notice(dialog)->text(), QStringLiteral("Your passwords must match\n"));
            QTest::mouseClick(GetDlgItem<QPushButton>(&dialog, 2), Qt::LeftButton);
        });
        QCOMPARE(result, int(QDialog::Rejected));
        // Two clicks but one call: the second try failed the dialog's own comparison of "secret1"
        // with the cleared confirmation.
        QCOMPARE(m_accounts.calls.size(), 1);
        QCOMPARE(m_accounts.calls[0].login, QStringLiteral("ann"));
        QCOMPARE(m_accounts.calls[0].email, QStringLiteral("ann@quorvel.example"));
        QCOMPARE(m_accounts.calls[0].password, QStringLiteral("secret1"));
        QVERIFY(m_messages.shown.isEmpty());
    }

    void serviceTextIsShownAsItStands()
    {
        // What the service sends is text, not markup: a tag in it must neither vanish nor
        // join the lines (taken for rich text, the line feeds would be lost).
        CCreateAccountDlg dialog(m_messages, m_accounts);
        RunModal(dialog, [&] {
            Fill(dialog, "ann", "ann@quorvel.example", "secret1", "secret1");
            m_accounts.answer = QStringLiteral("Login <b>ann</b> is taken\nEmail is invalid\n");
            SignUp(dialog);
            const QLabel* notice = Notice(dialog);
            // Both texts have two lines, so at the same width they need the same height. Read as
            // markup, the first would run together into one line and come out lower.
            const int withTags = notice->heightForWidth(notice->width());
            m_accounts.answer = QStringLiteral("Login ann is taken\nEmail is invalid\n");
            SignUp(dialog);
            QCOMPARE(notice->heightForWidth(notice->width()), withTags);
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QCOMPARE(m_accounts.calls.size(), 2);
    }

    void successAsksAboutSocialLinks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("socialLinks");
        QTest::newRow("yes") << int(IMessages::Yes) << true;
        QTest::newRow("no still signs in") << int(IMessages::No) << false;
    }

    void successAsksAboutSocialLinks()
    {
        QFETCH(int, answer);
        QFETCH(bool, socialLinks);
        m_messages.answers = {answer};
        CCreateAccountDlg dialog(m_messages, m_accounts);
        const int result = RunModal(dialog, [&] {
            Fill(dialog, "anna", "anna@quorvel.example", "Secret 1", "Secret 1");
            QTest::keyClick(GetDlgItem<QLineEdit>(&dialog, 1069), Qt::Key_Return);
        });
        // The account exists whichever button is chosen, so both rows end in Accepted; the answer
        // shows up in m_bSetUpSocialLinks alone.
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_messages.shown[0].text, kCongratulations);
        QCOMPARE(m_messages.shown[0].title, QStringLiteral("Account Created"));
        QCOMPARE(m_messages.shown[0].icon, IMessages::Icon::Information);
        QCOMPARE(m_messages.shown[0].buttons, IMessages::Buttons::YesNo);
        QCOMPARE(dialog.m_strUser, QStringLiteral("anna"));
        QCOMPARE(dialog.m_strPassword, QStringLiteral("Secret 1"));
        QCOMPARE(dialog.m_bSetUpSocialLinks, socialLinks);
    }
};

// The test class is declared in a .cpp, so the moc file is included below it, where the class is
// known.
QTEST_MAIN(TestCreateAccountDlg)
#include "tst_create_account_dlg.moc"
