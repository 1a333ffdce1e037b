#pragma once

#include <functional>
#include <memory>

// The PrintScreen key, taken for the whole desktop so that a press reaches the program
// whichever window has the focus.
class IHotKey
{
public:
    virtual ~IHotKey() = default;

    // Takes the key. False when it could not be taken: another program holds it, or there
    // is no X display. A failed registration leaves nothing behind.
    virtual bool Register() = 0;
    // Gives the key back; nothing happens when it is not registered.
    virtual void Unregister() = 0;
    virtual bool IsRegistered() const = 0;
    // Whether the last Register() failed because another program holds the key (rather
    // than for want of a display or of a Print key in the keymap).
    virtual bool IsHeldByOther() const = 0;

    // True for a key that the desktop grants on request (a Wayland desktop's shortcut
    // portal) rather than one taken directly: the user is asked before it is asked for, and
    // the answer to Register() comes later, through the keymap handler.
    virtual bool AsksDesktop() { return false; }
    // The desktop (or the user in its dialog) said no to the last request.
    virtual bool IsDeclined() const { return false; }
    // A request is out and its answer has not come back yet.
    virtual bool IsPending() const { return false; }

    // Runs from the event loop after each press of the key while it is registered (never
    // from inside the native event dispatch, so the handler may open modal windows).
    void SetHandler(std::function<void()> handler) { m_handler = std::move(handler); }

    // Runs from the event loop after each change of the keyboard mapping, whether the key is
    // registered or not: a key that another program held may be free now. The key itself has
    // already been taken again on the new keycodes when it was registered. A key that the
    // desktop grants runs it when the desktop has answered a request.
    void SetKeymapHandler(std::function<void()> handler) { m_keymapHandler = std::move(handler); }

protected:
    void Pressed();
    void KeymapChanged();

private:
    std::function<void()> m_handler;
    std::function<void()> m_keymapHandler;
};

// In a Wayland session the desktop's shortcut portal (whether or not the desktop implements
// it: PortalHotKey::IsAvailable() says), never an X grab, which XWayland would only honour
// while one of its own windows has the focus. Elsewhere the X11 key when the application runs
// on Qt's xcb platform; otherwise a key that never registers (the offscreen platform of the
// tests).
std::unique_ptr<IHotKey> CreatePrintScreenHotKey();

// Whether the user's session is a Wayland session, whatever platform Qt runs on.
bool IsWaylandSession();
