#include "platform/hotkey/x11_hot_key.h"

#include <QCoreApplication>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

constexpr xcb_keysym_t kPrintKeysym = 0xff61;
// The keys whose modifiers only lock a state: a press of PrintScreen counts whatever
// state they are in.
constexpr xcb_keysym_t kLockKeysyms[] = {0xff7f /* Num_Lock */, 0xffe5 /* Caps_Lock */,
                                         0xffe6 /* Shift_Lock */, 0xff14 /* Scroll_Lock */};

struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};
template <class T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

struct KeySymbolsDeleter
{
    void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
};

} // namespace

X11HotKey::X11HotKey(xcb_connection_t* connection, std::uint32_t root)
    : m_connection(connection), m_root(root)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKey::~X11HotKey()
{
    Unregister();
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

void X11HotKey::ReadKeymap()
{
    m_keycodes.clear();
    m_lockMask = 0;
    std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols(
        xcb_key_symbols_alloc(m_connection));
    if (!symbols) {
        return;
    }
    if (XcbReply<xcb_keycode_t> codes{xcb_key_symbols_get_keycode(symbols.get(), kPrintKeysym)}) {
        for (const xcb_keycode_t* code = codes.get(); *code != XCB_NO_SYMBOL; ++code) {
            m_keycodes.push_back(*code);
        }
    }

    std::vector<xcb_keycode_t> lockCodes;
    for (xcb_keysym_t sym : kLockKeysyms) {
        if (XcbReply<xcb_keycode_t> codes{xcb_key_symbols_get_keycode(symbols.get(), sym)}) {
            for (const xcb_keycode_t* code = codes.get(); *code != XCB_NO_SYMBOL; ++code) {
                lockCodes.push_back(*code);
            }
        }
    }
    XcbReply<xcb_get_modifier_mapping_reply_t> mapping{xcb_get_modifier_mapping_reply(
        m_connection, xcb_get_modifier_mapping(m_connection), nullptr)};
    if (!mapping) {
        return;
    }
    const xcb_keycode_t* table = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    // Eight modifiers: Shift, Lock, Control, Mod1 to Mod5. A lock key may sit on any of them.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = table[modifier * perModifier + i];
            if (code == XCB_NO_SYMBOL) {
                continue;
            }
            for (xcb_keycode_t lock : lockCodes) {
                if (code == lock) {
                    m_lockMask |= static_cast<std::uint16_t>(1u << modifier);
                }
            }
        }
    }
}

bool X11HotKey::GrabAll()
{
    m_bRefused = false;
    if (m_keycodes.empty()) {
        return false;
    }
    std::vector<std::uint16_t> bits;
    for (int bit = 0; bit < 16; ++bit) {
        if (m_lockMask & (1u << bit)) {
            bits.push_back(static_cast<std::uint16_t>(1u << bit));
        }
    }
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint8_t keycode : m_keycodes) {
        for (unsigned combination = 0; combination < (1u << bits.size()); ++combination) {
            std::uint16_t modifiers = 0;
            for (std::size_t i = 0; i < bits.size(); ++i) {
                if (combination & (1u << i)) {
                    modifiers |= bits[i];
                }
            }
            m_grabs.push_back({keycode, modifiers});
            // owner_events 0: the press is reported to the root even while one of our own
            // windows has the focus, so it always reaches the filter below.
            cookies.push_back(xcb_grab_key_checked(m_connection, 0, m_root, modifiers, keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    // Only a checked request reports the BadAccess of a key that another client holds.
    bool failed = false;
    for (xcb_void_cookie_t cookie : cookies) {
        if (XcbReply<xcb_generic_error_t> error{xcb_request_check(m_connection, cookie)}) {
            failed = true;
            m_bRefused = m_bRefused || error->error_code == XCB_ACCESS;
        }
    }
    if (failed) {
        UngrabAll();
        return false;
    }
    return true;
}

void X11HotKey::UngrabAll()
{
    // Ungrabbing a combination that another client holds does not touch that client's grab.
    for (const Grab& grab : m_grabs) {
        xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers);
    }
    m_grabs.clear();
    xcb_flush(m_connection);
}

bool X11HotKey::Register()
{
    if (m_bRegistered) {
        return true;
    }
    ReadKeymap();
    m_bRegistered = GrabAll();
    return m_bRegistered;
}

void X11HotKey::Unregister()
{
    if (!m_bRegistered) {
        return;
    }
    UngrabAll();
    m_bRegistered = false;
}

bool X11HotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & ~0x80;
    if (type == XCB_KEY_PRESS && m_bRegistered) {
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        if (press->event != m_root || (press->state & ~m_lockMask & 0xff) != 0) {
            return false;
        }
        for (std::uint8_t keycode : m_keycodes) {
            if (press->detail == keycode) {
                Pressed();
                return true;
            }
        }
    } else if (type == XCB_MAPPING_NOTIFY &&
               reinterpret_cast<xcb_mapping_notify_event_t*>(event)->request !=
                   XCB_MAPPING_POINTER) {
        // The keymap changed: Print or a lock key may sit elsewhere now. Qt reads the
        // event too, so it is not consumed here.
        if (m_bRegistered) {
            UngrabAll();
            ReadKeymap();
            m_bRegistered = GrabAll();
        }
        KeymapChanged();
    }
    return false;
}
