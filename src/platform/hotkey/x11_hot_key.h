#pragma once

#include "platform/hotkey/hot_key.h"

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <vector>

struct xcb_connection_t;

// PrintScreen through a passive key grab on the root window of Qt's own xcb connection.
// The grab names exact modifier states, so the key is grabbed once for every combination of
// the lock modifiers (NumLock, CapsLock, ScrollLock where the keymap makes it one) that the
// keymap has; the keymap is read when the key is taken and again after a MappingNotify.
class X11HotKey : public IHotKey, public QAbstractNativeEventFilter
{
public:
    X11HotKey(xcb_connection_t* connection, std::uint32_t root);
    ~X11HotKey() override;

    bool Register() override;
    void Unregister() override;
    bool IsRegistered() const override { return m_bRegistered; }
    bool IsHeldByOther() const override { return m_bRefused; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab
    {
        std::uint8_t keycode;
        std::uint16_t modifiers;
    };

    // Reads the keycodes of Print and the lock masks from the server's keymap.
    void ReadKeymap();
    bool GrabAll();
    void UngrabAll();

    xcb_connection_t* m_connection;
    std::uint32_t m_root;
    bool m_bRegistered = false;
    bool m_bRefused = false;
    std::vector<std::uint8_t> m_keycodes;
    std::uint16_t m_lockMask = 0;
    std::vector<Grab> m_grabs;
};
