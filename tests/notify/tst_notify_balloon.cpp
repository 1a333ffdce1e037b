// A desktop without a notification service (the session's bare bus starts none): messages
// go to the tray icon's balloon in a real XEmbed tray (trayer), and nowhere without a tray.
#include "notify/notify_session.h"
#include "platform/notify/desktop_notifier.h"

#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

using namespace notify_test;

namespace {

// Qt's own balloon, when it is on the screen with `text`.
QWidget* Balloon()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (QByteArray(widget->metaObject()->className()) == "QBalloonTip" && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

} // namespace

class TestNotifyBalloon : public QObject
{
    Q_OBJECT

private slots:
    void balloonWithoutService()
    {
        Process trayer(QStringLiteral("trayer"),
                       {"--edge", "bottom", "--align", "right", "--widthtype", "request",
                        "--height", "32", "--SetDockType", "true"},
                       QProcessEnvironment::systemEnvironment());
        QVERIFY(trayer.Start());
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::darkCyan);
        QSystemTrayIcon icon{QIcon(pixmap)};
        icon.show();

        CDesktopNotifier notifier([&icon] { return &icon; });
        INotifier::Message message;
        message.title = QStringLiteral("Quorvel");
        message.body = QStringLiteral("The screenshot was sent to Bugs.");
        message.actions = {{QStringLiteral("open"), QStringLiteral("Open")}};
        QStringList chosen;
        message.onAction = [&chosen](const QString& key) { chosen << key; };
        QVERIFY(notifier.Notify(message));
        QCOMPARE(notifier.LastChannel(), CDesktopNotifier::Channel::Balloon);
        QTRY_VERIFY_WITH_TIMEOUT(Balloon(), 10000);

        // A click on the balloon does what the notification's button would.
        QTest::mouseClick(Balloon(), Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_COMPARE(chosen, QStringList{QStringLiteral("open")});
        QTRY_VERIFY(!Balloon());

        // Taken back before its time.
        QVERIFY(notifier.Notify(message));
        QTRY_VERIFY_WITH_TIMEOUT(Balloon(), 10000);
        notifier.CloseLast();
        QTRY_VERIFY(!Balloon());

        // Without a tray there is nowhere to say it.
        trayer.Stop();
        QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        QVERIFY(!notifier.Notify(message));
        QCOMPARE(notifier.LastChannel(), CDesktopNotifier::Channel::None);
    }
};

QUORVEL_NOTIFY_TEST_MAIN(TestNotifyBalloon, "bare-bus")
#include "tst_notify_balloon.moc"
