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

    // Runs from the event loop after each press of the key while it is registered (never
    // from inside the native event dispatch, so the handler may open modal windows).
    void SetHandler(std::function<void()> handler) { m_handler = std::move(handler); }

    // Runs from the event loop after each change of the keyboard mapping, whether the key is
    // registered or not: a key that another program held may be free now. The key itself has
    // already been taken again on the new keycodes when it was registered.
    void SetKeymapHandler(std::function<void()> handler) { m_keymapHandler = std::move(handler); }

protected:
    void Pressed();
    void KeymapChanged();

private:
    std::function<void()> m_handler;
    std::function<void()> m_keymapHandler;
};

// The X11 key when the application runs on Qt's xcb platform; otherwise a key that never
// registers (the offscreen platform of the tests, a Wayland session).
std::unique_ptr<IHotKey> CreatePrintScreenHotKey();
