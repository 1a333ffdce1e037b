#include "ui/messages.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

namespace {

QMessageBox::Icon ToQt(IMessages::Icon icon)
{
    switch (icon) {
    case IMessages::Icon::Information:
        return QMessageBox::Information;
    case IMessages::Icon::Exclamation:
        return QMessageBox::Warning;
    case IMessages::Icon::Error:
        return QMessageBox::Critical;
    case IMessages::Icon::Question:
        return QMessageBox::Question;
    case IMessages::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQt(IMessages::Buttons buttons)
{
    switch (buttons) {
    case IMessages::Buttons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case IMessages::Buttons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case IMessages::Buttons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case IMessages::Buttons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    case IMessages::Buttons::Ok:
        break;
    }
    return QMessageBox::Ok;
}

int FromQt(int button)
{
    switch (button) {
    case QMessageBox::Cancel:
        return IMessages::Cancel;
    case QMessageBox::Retry:
        return IMessages::Retry;
    case QMessageBox::Yes:
        return IMessages::Yes;
    case QMessageBox::No:
        return IMessages::No;
    default:
        return IMessages::Ok;
    }
}

} // namespace

int QtMessages::Show(const QString& text, const QString& title, Icon icon, Buttons buttons)
{
    // Without an owner of its own a box belongs to the dialog that is open (a sign-in or
    // sign-up dialog stays above other windows): unowned, it would open behind it.
    QWidget* owner = m_parent ? m_parent : QApplication::activeModalWidget();
    if (!owner && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // A Wayland compositor keeps no window above a full-screen one (there is no "stay on
        // top" for a client to ask for) unless it belongs to it: the box is given the
        // program's own visible window, the editor when one is open, as its owner.
        owner = QApplication::activeWindow();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!owner && window->isVisible() && window->isFullScreen()) {
                owner = window;
            }
        }
    }
    QMessageBox box(ToQt(icon), title, text, ToQt(buttons), owner);
    // Texts may carry what a server sent; markup in them is shown as it stands, never
    // rendered (Qt's automatic format would take "<b>" or "<img>" as rich text).
    box.setTextFormat(Qt::PlainText);
    // A box without any owner would open beneath the windows that stay on top (the
    // full-screen editor), and the modal box would then block a window that seems to hang.
    // It stays on top itself.
    if (!owner) {
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    return FromQt(box.exec());
}
