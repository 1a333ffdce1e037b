// A desktop portal that answers every screenshot request the same way, for the failure
// paths that a real portal gives only on a desktop with a person in front of it:
//   quorvel_stand_in_portal 1|2|missing-file|file:PATH
// 1: the user cancelled; 2: refused; missing-file: "taken", with a file that is not there;
// file:PATH: taken, in the file PATH.
// It owns org.freedesktop.portal.Desktop on the session bus and prints "ready" once it does.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>
#include <cstdio>

namespace {

class ScreenshotPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    explicit ScreenshotPortal(QString answer) : m_answer(std::move(answer)) {}

public slots:
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options,
                               const QDBusMessage& message)
    {
        QString sender = message.service();
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender +
                             QLatin1Char('/') +
                             options.value(QStringLiteral("handle_token")).toString();
        // The answer comes after the call has returned, as from a real portal.
        QTimer::singleShot(50, this, [this, path] {
            QDBusMessage response = QDBusMessage::createSignal(
                path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            QVariantMap results;
            uint code = m_answer.toUInt();
            if (m_answer.startsWith(QLatin1String("file:"))) {
                code = 0;
                results.insert(QStringLiteral("uri"), QStringLiteral("file://") + m_answer.mid(5));
            } else if (m_answer == QLatin1String("missing-file")) {
                code = 0;
                results.insert(QStringLiteral("uri"),
                               QStringLiteral("file:///nonexistent/quorvel-screenshot.png"));
            }
            response << code << results;
            QDBusConnection::sessionBus().send(response);
        });
        return QDBusObjectPath(path);
    }

private:
    QString m_answer;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    ScreenshotPortal portal(app.arguments().value(1, QStringLiteral("2")));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "cannot own the portal's name\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "stand_in_portal.moc"
