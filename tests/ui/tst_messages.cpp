/*
 * Shows a message box with texts that look like markup and checks that they appear letter for
 * letter. Show blocks until the box is closed, so a timer started beforehand runs inside the box's
 * event loop, reads the label and presses Ok.
 */
#include "ui/messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

class TestMessages : public QObject
{
    Q_OBJECT

private slots:
    void textIsShownAsItStands_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("markup") << QStringLiteral("<b>bold</b> <img src='x'> &amp;");
        QTest::newRow("a link") << QStringLiteral("<a href='http://example.test/'>here</a>");
        QTest::newRow("plain") << QStringLiteral("Error Code is 500");
    }

    void textIsShownAsItStands()
    {
        QFETCH(QString, text);
        QtMessages messages;
        // Starts with a value other than the expected one, so the test fails if the box or its
        // label is never found.
        Qt::TextFormat format = Qt::AutoText;
        QString shown;
        QTimer::singleShot(0, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
                    format = box->textFormat();
                    // The label that displays the text, as the user sees it.
                    for (const QLabel* label : box->findChildren<QLabel*>()) {
                        // A message box may hold other labels, such as the one for its icon, so
                        // the right one is found by its text.
                        if (label->text() == text) {
                            shown = label->text();
                            format = label->textFormat();
                        }
                    }
                    // Without this click Show would not return and the test would hang.
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        QCOMPARE(messages.Show(text, QStringLiteral("Quorvel"), IMessages::Icon::None,
                               IMessages::Buttons::Ok),
                 int(IMessages::Ok));
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shown, text);
    }
};

QTEST_MAIN(TestMessages)
#include "tst_messages.moc"
