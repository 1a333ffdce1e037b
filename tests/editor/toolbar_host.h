#pragma once

#include "editor/editor_toolbar.h"
#include "ui/command_target.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <vector>

// Stands in for the editor window: records what the toolbar asks of it, and closes the
// toolbar on OnCancel as the editor does.
class CToolbarHost : public IToolbarHost
{
public:
    void SendPicture(CProject* project) override
    {
        sent.push_back(project);
        calls << QStringLiteral("send");
    }
    void OnCancel() override
    {
        ++cancels;
        calls << QStringLiteral("cancel");
        if (toolbar) {
            IEditorToolbar* closing = toolbar;
            toolbar = nullptr;
            closing->Destroy();
        }
    }
    void OnLogIntoWebsite() override
    {
        ++logins;
        calls << QStringLiteral("login");
    }
    QWidget* EditorWindow() override { return editor; }
    AcceleratorTarget& Accelerators() override { return accelerators; }

    QWidget* editor = nullptr;
    AcceleratorTarget accelerators;
    IEditorToolbar* toolbar = nullptr;
    std::vector<CProject*> sent;
    int cancels = 0;
    int logins = 0;
    QStringList calls;
};

// The program's accelerator keys, wherever the keyboard is: Ctrl+B, H, N, Z, R and Y, and
// Ctrl+Shift+Z (redo, as Ctrl+Y), become commands of the window recorded as the accelerator
// target, before the focused widget sees them (the application's own key filter does the
// same).
class CAcceleratorFilter : public QObject
{
public:
    explicit CAcceleratorFilter(AcceleratorTarget& target) : m_target(target)
    {
        qApp->installEventFilter(this);
    }
    ~CAcceleratorFilter() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !m_target.Target() || !watched->isWidgetType()) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
            key->key() == Qt::Key_Z) {
            m_target.Target()->OnCommand(57643);
            return true;
        }
        if (key->modifiers() != Qt::ControlModifier) {
            return false;
        }
        static const std::pair<int, int> kKeys[] = {
            {Qt::Key_B, 1008}, {Qt::Key_H, 1012}, {Qt::Key_N, 1009},
            {Qt::Key_Z, 1002}, {Qt::Key_R, 1017}, {Qt::Key_Y, 57643},
        };
        for (const auto& [code, command] : kKeys) {
            if (key->key() == code) {
                m_target.Target()->OnCommand(command);
                return true;
            }
        }
        return false;
    }

private:
    AcceleratorTarget& m_target;
};
