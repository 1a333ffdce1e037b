// A stand-in for the desktop portal's global shortcuts (org.freedesktop.portal.GlobalShortcuts,
// as KDE Plasma's portal back end offers them) on a private session bus: the portal's service
// name, object path, request and session objects and signals, with the user's answer to a
// bind given on the command line:
//   shortcut_portal_stand_in [--answer N] [--no-shortcuts]
// --answer: the response code of every BindShortcuts request (0 granted, 1 refused by the user,
// 2 ended otherwise); --no-shortcuts: a portal whose desktop has no shortcuts (as the wlroots
// portal), so the interface is not there at all.
// It writes "ready", then "session PATH" for each session, "bind ID TRIGGER" for each shortcut
// asked for, and "closed PATH" when a session is closed; a line "activate" on its standard input
// presses the shortcut "capture" in the last session that has it.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

// Serves both as the registered object path and as the prefix of request and session paths, so
// calls to a session's path also reach the one registered object.
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// Used in both directions: the client's requested shortcuts are read into it, and the granted ones
// are sent back in the same form.
struct Shortcut
{
    QString id;
    QVariantMap properties;
};

// Qt derives the D-Bus signature of the type from what is written here, so the field order must
// match the reading operator below.
QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// Flushes after each line because standard output to a pipe is block-buffered, and a waiting
// reader would otherwise see nothing.
void Say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Turns a unique bus name into one object path element: ":1.42" loses its colon and becomes
// "1_42", since neither colons nor dots are allowed there.
QString SenderPart(const QString& sender)
{
    return sender.mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
}

} // namespace

Q_DECLARE_METATYPE(Shortcut)

class StandInPortal : public QDBusVirtualObject
{
public:
    StandInPortal(uint answer, bool withShortcuts) : m_answer(answer), m_bShortcuts(withShortcuts)
    {
    }

    QString introspect(const QString&) const override { return {}; }

    // Tries property reads first, then session closing, then the portal's own methods. Each branch
    // sends its own reply or error and returns true, which tells Qt that the message has been
    // dealt with.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString path = message.path();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            const QString interface = message.arguments().value(0).toString();
            if (path == kPath && interface == kInterface && m_bShortcuts) {
                // The number is wrapped in a QDBusVariant because a property Get returns the D-Bus
                // variant type, not a bare integer.
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            } else {
                connection.send(message.createErrorReply(QDBusError::UnknownInterface, interface));
            }
            return true;
        }
        // Must come before the path check below: Close is called on the session's own path, which
        // that check would reject as an unknown method.
        if (message.interface() == QLatin1String("org.freedesktop.portal.Session") &&
            message.member() == QLatin1String("Close")) {
            Say(QStringLiteral("closed ") + path);
            // Closing an older session leaves the current one in place; closing the current one
            // makes Activate report "no session".
            if (m_lastSession == path) {
                m_lastSession.clear();
            }
            connection.send(message.createReply());
            return true;
        }
        if (path != kPath || message.interface() != kInterface || !m_bShortcuts) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
            return true;
        }
        const QVariantList arguments = message.arguments();
        // The options map is the last argument of both methods: index 0 for CreateSession, index 3
        // for BindShortcuts.
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(arguments.size() - 1));
        // Sender ":1.42" with handle_token "t1" gives ".../request/1_42/t1", a path the client can
        // work out beforehand and so listen on before it calls.
        const QString request = QStringLiteral("%1/request/%2/%3")
                                    .arg(kPath, SenderPart(message.service()),
                                         options.value(QStringLiteral("handle_token")).toString());
        if (message.member() == QLatin1String("CreateSession")) {
            const QString session =
                QStringLiteral("%1/session/%2/%3")
                    .arg(kPath, SenderPart(message.service()),
                         options.value(QStringLiteral("session_handle_token")).toString());
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            Say(QStringLiteral("session ") + session);
            // Code 0 is fixed here, so --answer affects binding only. The session handle travels
            // as a string, not as an object path.
            Respond(connection, request, 0, {{QStringLiteral("session_handle"), session}});
            return true;
        }
        if (message.member() == QLatin1String("BindShortcuts")) {
            const QString session = qdbus_cast<QDBusObjectPath>(arguments.value(0)).path();
            QList<Shortcut> shortcuts;
            // The array of structures arrives still marshalled; this unpacks it through the
            // Shortcut reading operator.
            arguments.value(1).value<QDBusArgument>() >> shortcuts;
            QList<Shortcut> bound;
            for (const Shortcut& shortcut : shortcuts) {
                const QString trigger =
                    shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
                Say(QStringLiteral("bind %1 %2").arg(shortcut.id, trigger));
                // Grants what was asked: the preferred trigger comes back as the trigger
                // description, and the description is echoed.
                Shortcut answer{shortcut.id,
                                {{QStringLiteral("description"),
                                  shortcut.properties.value(QStringLiteral("description"))},
                                 {QStringLiteral("trigger_description"), trigger}}};
                bound << answer;
            }
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            // Only a granted bind becomes the target of Activate; a refused one leaves an earlier
            // granted session in place.
            if (m_answer == 0) {
                m_lastSession = session;
                m_sender = message.service();
            }
            Respond(connection, request, m_answer,
                    m_answer == 0
                        ? QVariantMap{{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}}
                        : QVariantMap{});
            return true;
        }
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        return true;
    }

    void Activate(const QDBusConnection& connection)
    {
        if (m_lastSession.isEmpty()) {
            Say(QStringLiteral("no session"));
            return;
        }
        // Sent to the session's owner alone, as the portal does.
        QDBusMessage signal = QDBusMessage::createTargetedSignal(m_sender, kPath, kInterface,
                                                                 QStringLiteral("Activated"));
        // The cast makes the timestamp an unsigned 64-bit value on the bus; the clock's own signed
        // type would change the signal's signature.
        signal << QVariant::fromValue(QDBusObjectPath(m_lastSession)) << QStringLiteral("capture")
               << qulonglong(QDateTime::currentMSecsSinceEpoch()) << QVariantMap();
        connection.send(signal);
        Say(QStringLiteral("activated"));
    }

private:
    // After the method's reply, as the real portal does once the user has answered.
    static void Respond(const QDBusConnection& connection, const QString& request, uint code,
                        const QVariantMap& results)
    {
        // Captures by value, because the handler and its locals are gone when the timer fires from
        // the event loop.
        QTimer::singleShot(50, [connection, request, code, results] {
            QDBusMessage signal = QDBusMessage::createSignal(
                request, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"));
            signal << code << results;
            QDBusConnection(connection).send(signal);
        });
    }

    uint m_answer;
    bool m_bShortcuts;
    // Empty while there is no session to activate; set together with m_sender, which is read only
    // when this is not empty.
    QString m_lastSession;
    QString m_sender;
};

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Both the structure and its list need registering before either can be marshalled inside a
    // QVariant.
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    const QStringList arguments = app.arguments();
    const int answerAt = arguments.indexOf(QStringLiteral("--answer"));
    // Index 0 is the program name and -1 means absent, so both fall back to 0. "--answer 1" gives
    // 1; a missing or non-numeric value gives 0.
    const uint answer = answerAt > 0 ? arguments.value(answerAt + 1).toUInt() : 0;
    StandInPortal portal(answer, !arguments.contains(QStringLiteral("--no-shortcuts")));
    QDBusConnection bus = QDBusConnection::sessionBus();
    // SubPath routes calls on session paths below kPath here too. The object goes first, so it is
    // already there once the service name appears.
    if (!bus.registerVirtualObject(kPath, &portal, QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "cannot register: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[64];
        // Leaves one byte of the buffer free for the terminator written below.
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        // End of input or a read error ends the program, so closing its standard input is enough
        // to stop it.
        if (n <= 0) {
            app.quit();
            return;
        }
        line[n] = '\0';
        if (QByteArray(line).contains("activate")) {
            portal.Activate(bus);
        }
    });
    // Printed only after registration has succeeded, so a test that waits for this line can call
    // the service at once.
    Say(QStringLiteral("ready"));
    return app.exec();
}
