#pragma once

class QWidget;

// A window that takes numbered commands: menu choices and accelerator keys arrive here as
// their command ids, as they would through a window's command handler.
class ICommandTarget
{
public:
    virtual ~ICommandTarget() = default;
    // Runs command `id`; false when the window has no handler for it.
    virtual bool OnCommand(int id) = 0;
};

// The window that accelerator commands go to: the main window from its start on, replaced
// by each editor toolbar while it is open. The application object owns the one instance and
// hands it to whoever records a new target; the proxy-credentials prompt is owned by the
// recorded window as well.
class AcceleratorTarget
{
public:
    void Set(QWidget* window, ICommandTarget* target)
    {
        m_window = window;
        m_target = target;
    }
    void Clear() { Set(nullptr, nullptr); }
    QWidget* Window() const { return m_window; }
    ICommandTarget* Target() const { return m_target; }

private:
    QWidget* m_window = nullptr;
    ICommandTarget* m_target = nullptr;
};
