#pragma once

#include <QObject>

class AcceleratorTarget;

// The program's accelerator keys (table 244): Ctrl+B, Ctrl+H, Ctrl+N, Ctrl+Z, Ctrl+R, Ctrl+C
// and, for redo, Ctrl+Y and Ctrl+Shift+Z, translated into commands of the window recorded
// last as the accelerator target, before any widget sees the key. Installed on the
// application, it sees the keys of every window, so a key pressed over the editor reaches
// the toolbar that is the target meanwhile.
class CAcceleratorFilter : public QObject
{
    Q_OBJECT

public:
    explicit CAcceleratorFilter(AcceleratorTarget& target, QObject* parent = nullptr);

    // The command of a key with its modifiers; 0 when the key is no accelerator.
    static int CommandFor(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AcceleratorTarget& m_target;
};
