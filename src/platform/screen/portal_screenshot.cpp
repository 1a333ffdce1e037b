#include "platform/screen/portal_screenshot.h"

#include "platform/screen/portal_request.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <unistd.h>

namespace screen {

void PortalRequest::Response(uint code, const QVariantMap& answer, const QDBusMessage& message)
{
    if (message.service() != portal) {
        return;
    }
    answered = true;
    response = code;
    results = answer;
    emit Answered();
}

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

QAtomicInt g_requests;

// The path the portal gives the request with this token: the caller's unique name without
// its colon and with dots as underscores. Listening there before the call means an early
// answer is not missed.
QString RequestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

bool Listen(QDBusConnection& bus, const QString& path, PortalRequest* request)
{
    return bus.connect(QString(), path, kRequestInterface, QStringLiteral("Response"), request,
                       SLOT(Response(uint, QVariantMap, QDBusMessage)));
}

void Forget(QDBusConnection& bus, const QString& path, PortalRequest* request)
{
    bus.disconnect(QString(), path, kRequestInterface, QStringLiteral("Response"), request,
                   SLOT(Response(uint, QVariantMap, QDBusMessage)));
}

// Reads the file the portal wrote for us and deletes it: it is ours alone, and a screenshot
// left behind in a shared directory would show the screen to whoever looks.
QImage TakeFile(const QVariantMap& results, QString* detail)
{
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile()) {
        *detail = QStringLiteral("no local file in the answer: ") + uri.toString();
        return {};
    }
    const QString path = uri.toLocalFile();
    QImage image(path);
    if (QFileInfo(path).isFile()) {
        QFile::remove(path);
    }
    if (image.isNull()) {
        *detail = QStringLiteral("cannot read ") + path;
    }
    return image;
}

void Ask(const QDBusConnection& sharedBus, std::chrono::milliseconds timeout,
         PortalScreenshot* outcome)
{
    QDBusConnection bus = sharedBus;
    if (!bus.isConnected()) {
        outcome->detail = QStringLiteral("no session bus");
        return;
    }
    const QString token = QStringLiteral("quorvel%1_%2").arg(::getpid()).arg(++g_requests);
    QString path = RequestPath(bus, token);
    // The answer is a signal from the portal's own connection. Qt's own filter by the
    // portal's well-known name dropped the first answer of a process (its lookup of the
    // name's owner was not done by then), so the request checks the sender itself.
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(kPortal);
    if (!owner.isValid()) {
        outcome->detail = QStringLiteral("no portal: ") + owner.error().message();
        return;
    }
    PortalRequest request;
    request.portal = owner.value();
    QEventLoop loop;
    QObject::connect(&request, &PortalRequest::Answered, &loop, &QEventLoop::quit);
    if (!Listen(bus, path, &request)) {
        outcome->detail = QStringLiteral("cannot listen for the portal's answer");
        return;
    }

    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortal, kPortalPath, QStringLiteral("org.freedesktop.portal.Screenshot"),
        QStringLiteral("Screenshot"));
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("interactive"), false},
                              {QStringLiteral("modal"), false}};
    call << QString() << options;
    const QDBusReply<QDBusObjectPath> reply =
        bus.call(call, QDBus::Block, static_cast<int>(timeout.count()));
    if (!reply.isValid()) {
        Forget(bus, path, &request);
        outcome->detail = reply.error().name() + QStringLiteral(": ") + reply.error().message();
        return;
    }
    // Portals before version 0.9 ignored the token: follow the path they chose.
    if (reply.value().path() != path && !request.answered) {
        Forget(bus, path, &request);
        path = reply.value().path();
        Listen(bus, path, &request);
    }
    if (!request.answered) {
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        loop.exec();
    }
    Forget(bus, path, &request);
    if (!request.answered) {
        // Closing the request takes down a dialog the portal may still show.
        bus.call(QDBusMessage::createMethodCall(kPortal, path, kRequestInterface,
                                                QStringLiteral("Close")),
                 QDBus::NoBlock);
        outcome->detail = QStringLiteral("no answer from the portal");
        return;
    }
    switch (request.response) {
    case 0:
        outcome->image = TakeFile(request.results, &outcome->detail);
        outcome->result = outcome->image.isNull() ? PortalScreenshot::Result::Refused
                                                  : PortalScreenshot::Result::Taken;
        return;
    case 1:
        outcome->result = PortalScreenshot::Result::Cancelled;
        outcome->detail = QStringLiteral("cancelled");
        return;
    default:
        outcome->result = PortalScreenshot::Result::Refused;
        outcome->detail = QStringLiteral("refused (response %1)").arg(request.response);
        return;
    }
}

} // namespace

PortalScreenshot TakePortalScreenshot(const QDBusConnection& bus, std::chrono::milliseconds timeout)
{
    PortalScreenshot outcome;
    std::unique_ptr<QThread> thread(
        QThread::create([&bus, timeout, &outcome] { Ask(bus, timeout, &outcome); }));
    thread->start();
    thread->wait();
    return outcome;
}

} // namespace screen
