#include "platform/notify/status_notifier_host.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QVariant>

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// Waits for a host: the watcher's name appearing on the bus, and the watcher's signal that a
// host registered (the panel owns the watcher first and registers its host a moment later).
class HostWaiter : public QObject
{
    Q_OBJECT

public:
    HostWaiter(QObject* context, std::function<void()> registered)
        : QObject(context), m_registered(std::move(registered)),
          m_names(kWatcher, QDBusConnection::sessionBus(),
                  QDBusServiceWatcher::WatchForRegistration)
    {
        connect(&m_names, &QDBusServiceWatcher::serviceRegistered, this, &HostWaiter::Check);
        QDBusConnection::sessionBus().connect(QString(), kWatcherPath, kWatcher,
                                              QStringLiteral("StatusNotifierHostRegistered"), this,
                                              SLOT(Check()));
    }

public slots:
    void Check()
    {
        if (m_bDone || !status_notifier::HostRegistered()) {
            return;
        }
        m_bDone = true;
        QDBusConnection::sessionBus().disconnect(QString(), kWatcherPath, kWatcher,
                                                 QStringLiteral("StatusNotifierHostRegistered"),
                                                 this, SLOT(Check()));
        m_registered();
        deleteLater();
    }

private:
    std::function<void()> m_registered;
    QDBusServiceWatcher m_names;
    bool m_bDone = false;
};

} // namespace

namespace status_notifier {

bool HostRegistered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kWatcher).value()) {
        return false;
    }
    QDBusInterface host(kWatcher, kWatcherPath, kWatcher, bus);
    return host.isValid() && host.property("IsStatusNotifierHostRegistered").toBool();
}

void WhenHostRegistered(QObject* context, std::function<void()> registered)
{
    auto* waiter = new HostWaiter(context, std::move(registered));
    // A host may have come between the caller's look and the watch.
    QMetaObject::invokeMethod(waiter, &HostWaiter::Check, Qt::QueuedConnection);
}

} // namespace status_notifier

#include "status_notifier_host.moc"
