#pragma once

#include "platform/hotkey/hot_key.h"

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

// PrintScreen as a global shortcut that the desktop grants through its portal
// (org.freedesktop.portal.GlobalShortcuts), the one way a Wayland client gets a key whichever
// window has the focus. The desktop owns the key: it may ask the user first, let the user
// pick another key, or refuse. Everything runs asynchronously, so Register() only starts the
// request: the answer comes back later through the keymap handler (IsRegistered() and
// IsDeclined() tell what it was). The shortcut lives as long as the portal session, that is
// as long as this object or the bus connection.
class PortalHotKey : public QObject, public IHotKey
{
    Q_OBJECT

public:
    // The shortcut's id and the key the desktop is asked for.
    static constexpr const char* kShortcutId = "capture";
    static constexpr const char* kPreferredTrigger = "Print";

    explicit PortalHotKey(QObject* parent = nullptr);
    ~PortalHotKey() override;

    // Whether the session bus has a portal that implements global shortcuts. Asked once.
    bool IsAvailable();

    // Starts the request unless one runs, the key is bound, or the last request was declined
    // or failed (then only Unregister() lets it be asked for again). Always false while the
    // answer is out.
    bool Register() override;
    // Closes the portal session: the desktop forgets the shortcut for this run.
    void Unregister() override;
    bool IsRegistered() const override { return m_state == State::Bound; }
    // Nobody else can hold a portal shortcut: the desktop decides.
    bool IsHeldByOther() const override { return false; }
    bool AsksDesktop() override { return IsAvailable(); }
    bool IsDeclined() const override { return m_state == State::Declined; }
    bool IsPending() const override
    {
        return m_state == State::CreatingSession || m_state == State::Binding;
    }
    // The key the desktop bound, in its own words ("Print"); empty until bound.
    QString Trigger() const { return m_strTrigger; }

private slots:
    // The portal's signals, connected by name (so they must be slots).
    void OnSessionCreated(uint response, const QVariantMap& results);
    void OnBound(uint response, const QVariantMap& results);
    void OnActivated(const QDBusMessage& message);
    void OnSessionClosed(const QVariantMap& details);

private:
    enum class State
    {
        Idle,
        CreatingSession,
        Binding,
        Bound,
        Declined,
        Failed
    };

    // Sends `method` with a fresh request token and listens for its answer on the request
    // object the portal will create for it (before the call, so no answer can be missed).
    bool Request(const QString& method, QVariantList arguments, QVariantMap options,
                 const char* slot);
    void Bind();
    void StopListening();
    void CloseSession();
    void Finish(State state);

    State m_state = State::Idle;
    QString m_strSession;
    QString m_strRequest;
    const char* m_pRequestSlot = nullptr;
    QString m_strTrigger;
    int m_nAvailable = -1; // -1 not asked yet
    bool m_bSessionOpen = false;
    bool m_bListening = false;
    quint64 m_nToken = 0;
};
