#include "platform/hotkey/portal_hot_key.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QList>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// The portal starts on demand; on a loaded machine that takes a moment, but a portal that
// does not answer at all must not hold the start up for long.
constexpr int kProbeTimeoutMs = 10000;

// One entry of BindShortcuts' list, (sa{sv}).
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

using PortalShortcutList = QList<PortalShortcut>;

// The part of a request or session path that the portal derives from our bus name: ":1.42"
// becomes "1_42".
QString SenderPart()
{
    QString name = QDBusConnection::sessionBus().baseService();
    if (name.startsWith(QLatin1Char(':'))) {
        name.remove(0, 1);
    }
    return name.replace(QLatin1Char('.'), QLatin1Char('_'));
}

// The portal answers "session_handle" as a string (the documented type) or, in some
// versions, as an object path.
QString PathOf(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}

} // namespace

Q_DECLARE_METATYPE(PortalShortcut)

PortalHotKey::PortalHotKey(QObject* parent) : QObject(parent)
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcutList>();
}

PortalHotKey::~PortalHotKey()
{
    Unregister();
}

bool PortalHotKey::IsAvailable()
{
    if (m_nAvailable >= 0) {
        return m_nAvailable == 1;
    }
    m_nAvailable = 0;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (!daemon || !(daemon->isServiceRegistered(kService).value() ||
                     daemon->activatableServiceNames().value().contains(kService))) {
        return false;
    }
    // The portal exports an interface only when one of the desktop's back ends implements
    // it, so asking for its version tells whether this desktop grants shortcuts.
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, kProbeTimeoutMs);
    m_nAvailable = reply.type() == QDBusMessage::ReplyMessage ? 1 : 0;
    return m_nAvailable == 1;
}

bool PortalHotKey::Register()
{
    if (m_state == State::Bound) {
        return true;
    }
    // After a refusal or a failure only Unregister() lets it be asked for again: the answer
    // comes back through the keymap handler, whose caller may well ask again at once.
    if (IsPending() || m_state == State::Declined || m_state == State::Failed || !IsAvailable()) {
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!m_bListening) {
        // Taken as the whole message: a slot with the signal's own argument types is only
        // matched once Qt D-Bus has registered them, which a first call may not have done.
        m_bListening = bus.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                                   SLOT(OnActivated(QDBusMessage)));
    }
    const QString sessionToken = QStringLiteral("quorvel_s%1").arg(++m_nToken);
    m_strSession = QStringLiteral("%1/session/%2/%3").arg(kPath, SenderPart(), sessionToken);
    m_state = State::CreatingSession;
    if (!Request(QStringLiteral("CreateSession"), {},
                 {{QStringLiteral("session_handle_token"), sessionToken}},
                 SLOT(OnSessionCreated(uint, QVariantMap)))) {
        Finish(State::Failed);
    }
    return false;
}

bool PortalHotKey::Request(const QString& method, QVariantList arguments, QVariantMap options,
                           const char* slot)
{
    StopListening();
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString token = QStringLiteral("quorvel_r%1").arg(++m_nToken);
    options.insert(QStringLiteral("handle_token"), token);
    m_strRequest = QStringLiteral("%1/request/%2/%3").arg(kPath, SenderPart(), token);
    m_pRequestSlot = slot;
    if (!bus.connect(kService, m_strRequest, kRequestInterface, QStringLiteral("Response"), this,
                     slot)) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    arguments << options;
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    const State asked = m_state;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, asked, slot] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (m_state != asked) {
            return; // given up meanwhile
        }
        if (reply.isError()) {
            Finish(State::Failed);
            return;
        }
        // An older portal may put the request elsewhere than the token says: listen there.
        const QString handle = reply.value().path();
        if (handle != m_strRequest) {
            StopListening();
            m_strRequest = handle;
            m_pRequestSlot = slot;
            QDBusConnection::sessionBus().connect(kService, handle, kRequestInterface,
                                                  QStringLiteral("Response"), this, slot);
        }
    });
    return true;
}

void PortalHotKey::StopListening()
{
    if (m_strRequest.isEmpty()) {
        return;
    }
    QDBusConnection::sessionBus().disconnect(kService, m_strRequest, kRequestInterface,
                                             QStringLiteral("Response"), this, m_pRequestSlot);
    m_strRequest.clear();
    m_pRequestSlot = nullptr;
}

void PortalHotKey::OnSessionCreated(uint response, const QVariantMap& results)
{
    StopListening();
    if (m_state != State::CreatingSession) {
        return;
    }
    if (response != 0) {
        Finish(response == 1 ? State::Declined : State::Failed);
        return;
    }
    const QString session = PathOf(results.value(QStringLiteral("session_handle")));
    if (!session.isEmpty()) {
        m_strSession = session;
    }
    m_bSessionOpen = true;
    QDBusConnection::sessionBus().connect(kService, m_strSession, kSessionInterface,
                                          QStringLiteral("Closed"), this,
                                          SLOT(OnSessionClosed(QVariantMap)));
    Bind();
}

void PortalHotKey::Bind()
{
    m_state = State::Binding;
    PortalShortcut shortcut;
    shortcut.id = QString::fromLatin1(kShortcutId);
    shortcut.properties = {
        {QStringLiteral("description"), QStringLiteral("Open a Quorvel screen capture")},
        {QStringLiteral("preferred_trigger"), QString::fromLatin1(kPreferredTrigger)}};
    const PortalShortcutList shortcuts{shortcut};
    if (!Request(QStringLiteral("BindShortcuts"),
                 {QVariant::fromValue(QDBusObjectPath(m_strSession)),
                  QVariant::fromValue(shortcuts), QString()},
                 {}, SLOT(OnBound(uint, QVariantMap)))) {
        Finish(State::Failed);
    }
}

void PortalHotKey::OnBound(uint response, const QVariantMap& results)
{
    StopListening();
    if (m_state != State::Binding) {
        return;
    }
    if (response != 0) {
        // 1: the user said no in the desktop's dialog; 2: the desktop ended it otherwise.
        Finish(response == 1 ? State::Declined : State::Failed);
        return;
    }
    // The desktop lists what it bound; a list without our shortcut means it was not given.
    PortalShortcutList bound;
    const QVariant list = results.value(QStringLiteral("shortcuts"));
    if (list.canConvert<QDBusArgument>()) {
        list.value<QDBusArgument>() >> bound;
    } else {
        bound = qvariant_cast<PortalShortcutList>(list);
    }
    m_strTrigger.clear();
    bool found = !results.contains(QStringLiteral("shortcuts"));
    for (const PortalShortcut& entry : bound) {
        if (entry.id == QLatin1String(kShortcutId)) {
            found = true;
            m_strTrigger = entry.properties.value(QStringLiteral("trigger_description")).toString();
        }
    }
    Finish(found ? State::Bound : State::Declined);
}

void PortalHotKey::OnActivated(const QDBusMessage& message)
{
    // (o session_handle, s shortcut_id, t timestamp, a{sv} options)
    const QVariantList arguments = message.arguments();
    const QString session = PathOf(arguments.value(0));
    if (m_state == State::Bound && session == m_strSession &&
        arguments.value(1).toString() == QLatin1String(kShortcutId)) {
        Pressed();
    }
}

void PortalHotKey::OnSessionClosed(const QVariantMap&)
{
    // The desktop ended the session (its portal restarted, the user removed the program's
    // shortcuts): the key is no longer ours, and a new request may ask for it again.
    if (!m_bSessionOpen) {
        return;
    }
    m_bSessionOpen = false;
    StopListening();
    const bool wasBound = m_state == State::Bound || m_state == State::Binding;
    if (wasBound) {
        Finish(State::Failed);
    }
}

void PortalHotKey::Finish(State state)
{
    m_state = state;
    if (state != State::Bound) {
        m_strTrigger.clear();
        // A session without our shortcut is of no use; a new request opens another.
        CloseSession();
    }
    KeymapChanged();
}

void PortalHotKey::CloseSession()
{
    if (!m_bSessionOpen) {
        return;
    }
    m_bSessionOpen = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.disconnect(kService, m_strSession, kSessionInterface, QStringLiteral("Closed"), this,
                   SLOT(OnSessionClosed(QVariantMap)));
    bus.send(QDBusMessage::createMethodCall(kService, m_strSession, kSessionInterface,
                                            QStringLiteral("Close")));
}

void PortalHotKey::Unregister()
{
    StopListening();
    CloseSession();
    m_state = State::Idle;
    m_strTrigger.clear();
}
