/*
 * Chooses the PrintScreen key for the running session and carries its events to the program.
 * CreatePrintScreenHotKey() returns a portal key, an X11 grab or a null object, so its caller has
 * no null pointer to test for. The concrete keys call Pressed() and KeymapChanged(), which post
 * the stored handlers to the application's event loop.
 */
#include "platform/hotkey/hot_key.h"

#include "platform/hotkey/portal_hot_key.h"
#include "platform/hotkey/x11_hot_key.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <xcb/xcb.h>

void IHotKey::Pressed()
{
    if (!m_handler) {
        return;
    }
    // Posted: the press arrives inside Qt's native event dispatch, where a modal loop of the
    // handler (a sign-in prompt, the update client's question) must not run.
    std::function<void()> handler = m_handler;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handler] { handler(); }, Qt::QueuedConnection);
}

void IHotKey::KeymapChanged()
{
    if (!m_keymapHandler) {
        return;
    }
    // The lambda owns a copy and does not use this object, so the queued call still works if the
    // key is destroyed or given another handler first.
    std::function<void()> handler = m_keymapHandler;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handler] { handler(); }, Qt::QueuedConnection);
}

namespace {

class NullHotKey : public IHotKey
{
public:
    bool Register() override { return false; }
    void Unregister() override {}
    bool IsRegistered() const override { return false; }
    bool IsHeldByOther() const override { return false; }
};

} // namespace

bool IsWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

std::unique_ptr<IHotKey> CreatePrintScreenHotKey()
{
    if (IsWaylandSession()) {
        return std::make_unique<PortalHotKey>();
    }
    // On a platform other than xcb nativeInterface() gives null, which leads to the null key
    // below.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return std::make_unique<NullHotKey>();
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) {
        return std::make_unique<NullHotKey>();
    }
    return std::make_unique<X11HotKey>(connection, screen->root);
}
