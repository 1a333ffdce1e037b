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

    // Runs from the event loop after each press of the key while it is registered (never
    // from inside the native event dispatch, so the handler may open modal windows).
    void SetHandler(std::function<void()> handler) { m_handler = std::move(handler); }

protected:
    void Pressed();

private:
    std::function<void()> m_handler;
};

// The X11 key when the application runs on Qt's xcb platform; otherwise a key that never
// registers (the offscreen platform of the tests, a Wayland session).
std::unique_ptr<IHotKey> CreatePrintScreenHotKey();
