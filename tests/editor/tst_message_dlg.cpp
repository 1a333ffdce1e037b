/*
 * Drives the caption dialog through real key presses and mouse clicks and checks its layout, its
 * live character count and how it ends. Tests of the count show the dialog without blocking and
 * read it after typing. Tests of the ending go through Run, which acts from inside the modal loop
 * and returns the dialog's result.
 */
#include "editor/message_dlg.h"
#include "ui/dialog_controls.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class TestMessageDlg : public QObject
{
    Q_OBJECT

private:
    // Runs the dialog modally while `act` types into it; gives exec()'s result.
    template <class Act> int Run(CMessageDlg& dialog, Act act)
    {
        // Queued before exec() and run once its event loop starts, since exec() blocks until the
        // dialog ends.
        QTimer::singleShot(0, &dialog, [&dialog, act] {
            act(dialog);
            if (dialog.isVisible()) {
                // If the action has not ended the dialog, it is closed after half a second with
                // -1, which is neither Accepted nor Rejected, so the test fails instead of
                // hanging.
                QTimer::singleShot(500, &dialog, [&dialog] { dialog.done(-1); });
            }
        });
        return dialog.exec();
    }

private slots:
    void layoutFollowsTheTemplate()
    {
        CMessageDlg dialog;
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Message"));
        const CDialogUnits& du = dialog.Units();
        // Expected sizes go through the dialog's own units, so the check does not depend on the
        // font in use.
        QCOMPARE(dialog.size(), du.Size(316, 70));
        QCOMPARE(dialog.m_edit->geometry(), du.Rect(7, 19, 247, 44));
        QCOMPARE(dialog.m_count->text(), QStringLiteral("0"));
        QVERIFY(dialog.m_count->alignment() & Qt::AlignRight);
        QVERIFY(dialog_controls::GetDlgItem<QPushButton>(&dialog, 1)->isDefault());
        QCOMPARE(dialog.m_strMessage, QString());
    }

    void countFollowsEveryChange_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("count");
        QTest::newRow("five letters") << "Hello" << 5;
        // The message has five characters, but its line break counts as two, which gives 6.
        QTest::newRow("a line break counts two") << "ab\ncd" << 6;
        QTest::newRow("several hundred, no limit") << QString(600, QLatin1Char('x')) << 600;
        QTest::newRow("accented letters are one each") << QString::fromUtf8("caf\u00e9") << 4;
    }
    void countFollowsEveryChange()
    {
        QFETCH(QString, typed);
        QFETCH(int, count);
        CMessageDlg dialog;
        dialog.show();
        const QStringList lines = typed.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                // Plain Enter would accept the dialog, so breaks are typed with Ctrl.
                QTest::keyClick(dialog.m_edit, Qt::Key_Return, Qt::ControlModifier);
            }
            // The two encodings agree only for plain ASCII. "é" is one byte in Latin-1 and two in
            // UTF-8, so that line is inserted as text and not typed.
            if (lines[i].toLatin1() == lines[i].toUtf8()) {
                QTest::keyClicks(dialog.m_edit, lines[i]);
            } else {
                dialog.m_edit->insertPlainText(lines[i]); // as an input method would
            }
        }
        QCOMPARE(dialog.m_strMessage, typed);
        QCOMPARE(dialog.m_count->text(), QString::number(count));
        QVERIFY(dialog.isVisible()); // Ctrl+Enter broke the line and did not end it
    }

    void enterEndsWithOkAndKeepsTheText()
    {
        CMessageDlg dialog;
        const int result = Run(dialog, [](CMessageDlg& d) {
            QTest::keyClicks(d.m_edit, QStringLiteral("Look here"));
            QTest::keyClick(d.m_edit, Qt::Key_Return);
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(dialog.m_strMessage, QStringLiteral("Look here"));
    }

    void okWithoutTypingGivesAnEmptyMessage()
    {
        CMessageDlg dialog;
        const int result = Run(dialog, [](CMessageDlg& d) {
            // Button 1 is OK; button 2, used further down, is Cancel.
            QTest::mouseClick(dialog_controls::GetDlgItem<QPushButton>(&d, 1), Qt::LeftButton);
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(dialog.m_strMessage, QString());
    }

    void cancelEndsWithCancel_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("button") << false;
        QTest::newRow("escape") << true;
    }
    void cancelEndsWithCancel()
    {
        QFETCH(bool, byKey);
        CMessageDlg dialog;
        const int result = Run(dialog, [byKey](CMessageDlg& d) {
            QTest::keyClicks(d.m_edit, QStringLiteral("never sent"));
            if (byKey) {
                QTest::keyClick(d.m_edit, Qt::Key_Escape);
            } else {
                QTest::mouseClick(dialog_controls::GetDlgItem<QPushButton>(&d, 2), Qt::LeftButton);
            }
        });
        QCOMPARE(result, int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestMessageDlg)
#include "tst_message_dlg.moc"
