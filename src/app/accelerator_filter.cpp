#include "app/accelerator_filter.h"

#include "ui/command_target.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {

struct Accelerator
{
    int key;
    int command;
    bool shift = false;
};

// Redo answers to both keys that desktops use for it.
constexpr Accelerator kTable244[] = {
    {Qt::Key_B, 1008}, {Qt::Key_H, 1012},  {Qt::Key_N, 1009},  {Qt::Key_Z, 1002},
    {Qt::Key_R, 1017}, {Qt::Key_C, 57634}, {Qt::Key_Y, 57643}, {Qt::Key_Z, 57643, true},
};

} // namespace

CAcceleratorFilter::CAcceleratorFilter(AcceleratorTarget& target, QObject* parent)
    : QObject(parent), m_target(target)
{
}

int CAcceleratorFilter::CommandFor(int key, Qt::KeyboardModifiers modifiers)
{
    // Exactly Ctrl, or Ctrl and Shift where the table says: Ctrl+Shift+Z is not Ctrl+Z.
    const Qt::KeyboardModifiers relevant =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if ((relevant & ~Qt::ShiftModifier) != Qt::ControlModifier) {
        return 0;
    }
    const bool shift = relevant & Qt::ShiftModifier;
    for (const Accelerator& accelerator : kTable244) {
        if (accelerator.key == key && accelerator.shift == shift) {
            return accelerator.command;
        }
    }
    return 0;
}

bool CAcceleratorFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const int command = CommandFor(key->key(), key->modifiers());
    ICommandTarget* target = m_target.Target();
    if (command == 0 || !target) {
        return QObject::eventFilter(watched, event);
    }
    // A modal window of its own (a sign-in prompt, a message box) keeps its keys: Ctrl+Z in
    // its edit field must not undo a markup behind it.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != m_target.Window()) {
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // Claim the key, so no edit field takes it as its own shortcut; the press follows.
        event->accept();
        return true;
    }
    target->OnCommand(command);
    return true;
}
