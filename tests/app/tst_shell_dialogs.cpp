/*
 * Checks the shell's smaller parts one at a time, without a main window: the about box, the
 * keyboard accelerators, the proxy prompt and the tray icon. AcceleratorTarget links two of them:
 * it names a window and a command receiver, the key filter sends commands to that receiver, and
 * the proxy prompt takes that window as its parent. RecordingTarget stands where the receiver
 * would be and keeps the command ids, so a test compares numbers instead of effects. Keys and
 * clicks are simulated, and a modal prompt is answered from a timer that fires inside its own
 * event loop.
 */
#include "app/about_dlg.h"
#include "app/accelerator_filter.h"
#include "app/proxy_credentials_dlg.h"
#include "app/system_tray.h"
#include "app/tray_menu.h"
#include "support/recording_messages.h"
#include "support/recording_target.h"
#include "ui/command_target.h"
#include "ui/dialog_controls.h"
#include "ui/hyper_link.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using dialog_controls::GetDlgItem;

class TestShellDialogs : public QObject
{
    Q_OBJECT

private slots:
    void aboutBox()
    {
        RecordingMessages messages;
        CAboutDlg about(messages);
        about.show();
        QCOMPARE(about.TemplateId(), 100);
        QCOMPARE(about.windowTitle(), QStringLiteral("About Quorvel"));
        auto* version = GetDlgItem<QLabel>(&about, CAboutDlg::kVersionId);
        QVERIFY(version);
        QCOMPARE(version->text(), QStringLiteral("1.5.0.0"));
        auto* web = GetDlgItem<CHyperLink>(&about, CAboutDlg::kWebLinkId);
        auto* mail = GetDlgItem<CHyperLink>(&about, CAboutDlg::kMailLinkId);
        QVERIFY(web && mail);
        QVERIFY(web->IsBound() && mail->IsBound());
        QCOMPARE(web->GetLinkUrl(), QStringLiteral("https://www.quorvel.example/"));
        QCOMPARE(mail->GetLinkUrl(), QStringLiteral("mailto:info@quorvel.example"));
        // Laid out from the template's dialog units.
        const CDialogUnits& du = about.Units();
        // Sizes are given in dialog units and converted by the box's own Units(), so the
        // comparison does not depend on the pixel size of the font in use.
        QCOMPARE(about.size(), du.Size(364, 148));
        auto* close = GetDlgItem<QPushButton>(&about, dialog_controls::kIdOk);
        QVERIFY(close);
        QCOMPARE(close->text(), QStringLiteral("Close"));
        // In units the button ends at 307 + 50 = 357 and 127 + 14 = 141, which leaves 7 to the
        // right and 7 below in a box of 364 by 148.
        QCOMPARE(close->geometry(), du.Rect(307, 127, 50, 14));
        QCOMPARE(version->geometry(), du.Rect(35, 18, 114, 8));
        close->click();
        QVERIFY(!about.isVisible());
    }

    void aboutBoxLeadsToTheServiceChosen()
    {
        RecordingMessages messages;
        CAboutDlg about(messages);
        // Set before the box is shown; both the link's target and its visible text have to follow
        // it.
        about.m_strWebSite = QStringLiteral("https://localhost/");
        about.show();
        auto* web = GetDlgItem<CHyperLink>(&about, CAboutDlg::kWebLinkId);
        QCOMPARE(web->GetLinkUrl(), QStringLiteral("https://localhost/"));
        QCOMPARE(web->text(), QStringLiteral("https://localhost/"));
        // The maker's mail is no page of the service.
        auto* mail = GetDlgItem<CHyperLink>(&about, CAboutDlg::kMailLinkId);
        QCOMPARE(mail->GetLinkUrl(), QStringLiteral("mailto:info@quorvel.example"));
    }

    void accelerators_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("command"); // 0: the key reaches the edit field
        // Keys and modifiers travel as plain int because the columns are declared as int; the test
        // casts them back to Qt's types.
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("Ctrl+B") << int(Qt::Key_B) << ctrl << 1008;
        QTest::newRow("Ctrl+H") << int(Qt::Key_H) << ctrl << 1012;
        QTest::newRow("Ctrl+N") << int(Qt::Key_N) << ctrl << 1009;
        QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << ctrl << 1002;
        QTest::newRow("Ctrl+R") << int(Qt::Key_R) << ctrl << 1017;
        QTest::newRow("Ctrl+Y") << int(Qt::Key_Y) << ctrl << 57643;
        // Redo has two keys: this one and Ctrl+Y give the same command.
        QTest::newRow("Ctrl+Shift+Z") << int(Qt::Key_Z) << int(ctrl | Qt::ShiftModifier) << 57643;
        // Modifiers have to match exactly: Ctrl+Y and Ctrl+B are commands, but with Shift added
        // neither is.
        QTest::newRow("Ctrl+Shift+Y") << int(Qt::Key_Y) << int(ctrl | Qt::ShiftModifier) << 0;
        QTest::newRow("Ctrl+Shift+B") << int(Qt::Key_B) << int(ctrl | Qt::ShiftModifier) << 0;
        QTest::newRow("Alt+Z") << int(Qt::Key_Z) << int(Qt::AltModifier) << 0;
        QTest::newRow("plain Z") << int(Qt::Key_Z) << 0 << 0;
        QTest::newRow("Ctrl+A") << int(Qt::Key_A) << ctrl << 0;
    }
    // The keys reach the recorded target before the focused widget: Ctrl+Z over an edit
    // field is the target's undo, not the field's.
    void accelerators()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, command);
        AcceleratorTarget target;
        RecordingTarget recorder;
        QWidget toolbar;
        target.Set(&toolbar, &recorder);
        CAcceleratorFilter filter(target);
        // Installed on the application, the filter sees a key event before the widget it is meant
        // for, which is what lets it take Ctrl+Z away from a focused field.
        qApp->installEventFilter(&filter);

        QWidget editor;
        auto* edit = new QLineEdit(&editor);
        editor.show();
        edit->setFocus();
        // Typed with the filter already active, so plain letters must pass through it. They also
        // give the field something to undo: a Ctrl+Z that leaked through would change the text.
        QTest::keyClicks(edit, QStringLiteral("abc"));
        QTest::keyClick(edit, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
        // Taken off before the checks, because a failing check returns from the test at once.
        qApp->removeEventFilter(&filter);

        if (command) {
            QCOMPARE(recorder.commands, QList<int>{command});
            QCOMPARE(edit->text(), QStringLiteral("abc"));
        } else {
            // The text is not compared here, since it differs by row: plain Z, for one, adds a
            // letter to "abc".
            QVERIFY(recorder.commands.isEmpty());
        }
    }

    void acceleratorsWithoutTargetOrUnderAModalWindow()
    {
        AcceleratorTarget target;
        RecordingTarget recorder;
        CAcceleratorFilter filter(target);
        qApp->installEventFilter(&filter);
        QWidget editor;
        auto* edit = new QLineEdit(&editor);
        editor.show();
        // No target has been set yet, so Ctrl+B, a command in the table above, has nowhere to go
        // and must do no harm.
        QTest::keyClick(edit, Qt::Key_B, Qt::ControlModifier);

        // A modal window of its own keeps the keys for its fields.
        QWidget toolbar;
        target.Set(&toolbar, &recorder);
        QDialog prompt;
        auto* field = new QLineEdit(&prompt);
        prompt.setModal(true);
        // Shown rather than executed: the window is modal, but the call returns and the test can
        // go on typing.
        prompt.show();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("ann"));
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        qApp->removeEventFilter(&filter);
        QVERIFY(recorder.commands.isEmpty());
        // QLineEdit undoes a run of typed letters in one step, so a single Ctrl+Z takes away the
        // whole "ann".
        QCOMPARE(field->text(), QString()); // the field's own undo ran
    }

    void proxyPrompt_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    // The prompt belongs to the accelerator target window and gives back what was typed.
    void proxyPrompt()
    {
        QFETCH(bool, confirm);
        AcceleratorTarget target;
        QWidget owner;
        RecordingTarget recorder;
        target.Set(&owner, &recorder);
        CDialogProxyPrompt prompt(target);
        QWidget* parentSeen = nullptr;
        QString userShown;
        // Queued before the prompt opens, because AskProxyCredentials blocks until the dialog
        // closes; the timer then fires in the dialog's own event loop. Capturing by reference
        // works because the test is still inside that call when the lambda runs.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CProxyCredentialsDlg*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            parentSeen = dialog->parentWidget();
            // Read before the next line overwrites the field, to catch the name the caller passed
            // in.
            userShown = GetDlgItem<QLineEdit>(dialog, CProxyCredentialsDlg::kUserEdit)->text();
            GetDlgItem<QLineEdit>(dialog, CProxyCredentialsDlg::kUserEdit)->setText("proxyuser");
            auto* password = GetDlgItem<QLineEdit>(dialog, CProxyCredentialsDlg::kPasswordEdit);
            QCOMPARE(password->echoMode(), QLineEdit::Password);
            password->setText("pr0xy");
            // Must come last, as the click ends the dialog and lets the blocked call return.
            GetDlgItem<QPushButton>(dialog,
                                    confirm ? dialog_controls::kIdOk : dialog_controls::kIdCancel)
                ->click();
        });
        // The user name goes both ways: it fills the field when the prompt opens and receives the
        // typed name on OK.
        QString user = QStringLiteral("before");
        QString password;
        QCOMPARE(prompt.AskProxyCredentials(user, password), confirm);
        QCOMPARE(parentSeen, &owner);
        QCOMPARE(userShown, QStringLiteral("before"));
        // Both fields were typed into in either row, so on Cancel this shows that the typed text
        // is dropped and the caller's variables stay as they were.
        QCOMPARE(user, confirm ? QStringLiteral("proxyuser") : QStringLiteral("before"));
        QCOMPARE(password, confirm ? QStringLiteral("pr0xy") : QString());
    }

    void trayTipIsCut_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("shown");
        QTest::newRow("short") << 7 << 7;
        QTest::newRow("127") << 127 << 127;
        // A tip holds at most 127 characters: exactly 127 passes whole, and of 200 the last 73 are
        // lost.
        QTest::newRow("200") << 200 << 127;
    }
    void trayTipIsCut()
    {
        QFETCH(int, length);
        QString tip;
        for (int i = 0; i < length; ++i) {
            // The letters run from a to z and start over, so index 26 is "a" again. Varied text
            // shows that the beginning is what is kept, which a row of equal letters could not.
            tip += QChar(u'a' + i % 26);
        }
        CSystemTray tray;
        tray.Create(tip, QIcon(), 130, nullptr);
        QFETCH(int, shown);
        QCOMPARE(tray.GetTooltipText(), tip.left(shown));
        QCOMPARE(tray.TrayIcon()->toolTip(), tip.left(shown));
    }

    // A double-click runs the default item: by position 0 that is "&Open" of menu 130.
    void doubleClickRunsDefault_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<bool>("byPosition");
        QTest::addColumn<int>("command");
        QTest::newRow("position 0") << 0 << true << 32775;
        QTest::newRow("position 14") << 14 << true << 32774;
        // A separator is accepted as the default item, but it has no command, so the double-click
        // must post nothing.
        QTest::newRow("a separator's position") << 8 << true << 0;
        QTest::newRow("by command id") << 32773 << false << 32773;
    }
    void doubleClickRunsDefault()
    {
        QFETCH(int, item);
        QFETCH(bool, byPosition);
        QFETCH(int, command);
        // Declared before the tray, which is handed a bare pointer to it, so the menu is destroyed
        // after the tray.
        const auto menu = tray_menu::Create();
        RecordingTarget target;
        CSystemTray tray;
        tray.Create(QStringLiteral("Quorvel"), QIcon(), 130, menu.get());
        tray.SetTargetWnd(&target);
        QVERIFY(tray.SetDefaultMenuItem(item, byPosition));
        // Emitting the icon's signal by hand takes the place of a real double-click, so the test
        // needs no desktop tray.
        emit tray.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(target.commands.isEmpty()); // posted, as a command message is
        // Delivers the posted command; without a turn of the event loop the recorder would stay
        // empty in every row.
        QCoreApplication::processEvents();
        QCOMPARE(target.commands, command ? QList<int>{command} : QList<int>{});
    }

    void hideIconTwiceAndShowAgain()
    {
        CSystemTray tray;
        tray.Create(QStringLiteral("Quorvel"), QIcon(), 130, nullptr);
        QVERIFY(tray.HideIcon());
        QVERIFY(tray.IsRemoved());
        // Hiding an icon that is already hidden counts as success too.
        QVERIFY(tray.HideIcon());
        tray.ShowIcon();
        // Whether the icon can appear depends on the platform the test runs on, so only the
        // agreement between IsRemoved and Qt's own state is required, not that the icon is
        // visible.
        QCOMPARE(tray.TrayIcon()->isVisible(), !tray.IsRemoved());
    }
};

QTEST_MAIN(TestShellDialogs)
#include "tst_shell_dialogs.moc"
