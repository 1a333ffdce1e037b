#include "app/system_tray.h"

#include "app/tray_menu.h"
#include "platform/notify/status_notifier_host.h"
#include "ui/command_target.h"

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <QWidget>

CSystemTray::CSystemTray(QObject* parent) : QObject(parent) {}

CSystemTray::~CSystemTray()
{
    if (m_pMenu) {
        m_pMenu->removeEventFilter(this);
    }
    HideIcon();
}

bool CSystemTray::Create(const QString& tip, const QIcon& icon, int id, QMenu* menu)
{
    m_bEnabled = true;
    m_nId = id;
    m_pMenu = menu;
    m_strTip = tip.left(kMaxTipLength);
    if (m_pMenu) {
        connect(m_pMenu, &QMenu::aboutToShow, this, [this] { PrepareMenu(m_pMenu); });
        m_pMenu->installEventFilter(this);
    }
    // Qt makes the same choice as the icon is created, once per process.
    m_bStatusNotifier = status_notifier::HostRegistered();
    if (!m_bStatusNotifier &&
        QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // Wayland has no XEmbed tray, and an icon made before a status-notifier host runs
        // (the panel starts after the program at log-in) would never show: the icon is made
        // once a host has registered. Until then the icon counts as removed.
        m_icon = icon;
        m_bWaitingForHost = true;
        status_notifier::WhenHostRegistered(this, [this] {
            m_bWaitingForHost = false;
            m_bStatusNotifier = true;
            MakeIcon(m_icon);
            if (m_bShowWhenMade) {
                ShowIcon();
            }
        });
        return false;
    }
    MakeIcon(icon);
    return ShowIcon();
}

void CSystemTray::MakeIcon(const QIcon& icon)
{
    m_pIcon = std::make_unique<QSystemTrayIcon>(icon);
    m_pIcon->setToolTip(m_strTip);
    if (m_bStatusNotifier && m_pMenu) {
        // The host draws the menu from its D-Bus export; it asks for it (aboutToShow, so the
        // check marks are fresh) each time it opens.
        m_pIcon->setContextMenu(m_pMenu);
    }
    connect(m_pIcon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { OnIconNotify(reason); });
    connect(m_pIcon.get(), &QSystemTrayIcon::messageClicked, this,
            [this] { m_bBalloonShown = false; });
}

void CSystemTray::SetTooltipText(const QString& tip)
{
    m_strTip = tip.left(kMaxTipLength);
    if (m_pIcon) {
        m_pIcon->setToolTip(m_strTip);
    }
}

bool CSystemTray::HideIcon()
{
    m_bShowWhenMade = false;
    if (!m_bEnabled || m_bRemoved || !m_pIcon) {
        return true;
    }
    m_pIcon->hide();
    m_bRemoved = true;
    return m_bRemoved;
}

bool CSystemTray::ShowIcon()
{
    if (!m_bRemoved) {
        HideIcon();
    }
    if (m_bEnabled && !m_pIcon) {
        m_bShowWhenMade = true; // made once a host is there
    } else if (m_bEnabled) {
        // Shown even while no tray runs: Qt docks the icon once a tray host appears.
        m_pIcon->show();
        m_bRemoved = !m_pIcon->isVisible();
    }
    return !m_bRemoved;
}

bool CSystemTray::SetDefaultMenuItem(int item, bool byPosition)
{
    m_nDefaultItem = item;
    m_bDefaultByPos = byPosition;
    if (!m_pMenu) {
        return false;
    }
    QAction* action =
        byPosition ? tray_menu::ActionAt(m_pMenu, item) : tray_menu::FindCommand(m_pMenu, item);
    // Bold by the action's own font as well: how a style draws the default item varies,
    // and the menu's drawing may come from a style that draws none.
    if (QAction* previous = m_pMenu->defaultAction(); previous && previous != action) {
        QFont font = previous->font();
        font.setBold(false);
        previous->setFont(font);
    }
    if (action) {
        QFont font = action->font();
        font.setBold(true);
        action->setFont(font);
    }
    m_pMenu->setDefaultAction(action);
    return true;
}

int CSystemTray::DefaultCommand() const
{
    // A command id is returned as stored, without a look-up, while a position is resolved on each
    // call. In the menu from tray_menu::Create, position 0 gives kCmdOpen, but position 1 is a
    // submenu and gives 0.
    if (!m_bDefaultByPos) {
        return m_nDefaultItem;
    }
    if (!m_pMenu) {
        return 0;
    }
    return tray_menu::CommandOf(tray_menu::ActionAt(m_pMenu, m_nDefaultItem));
}

bool CSystemTray::ShowBalloon()
{
    if (!m_pIcon) {
        return false;
    }
    m_pIcon->showMessage(QStringLiteral("Quorvel"),
                         QStringLiteral("Press PrintScreen key to begin screen capture."),
                         QSystemTrayIcon::Information, kBalloonTimeoutMs);
    m_bBalloonShown = true;
    m_balloonAge.start();
    return true;
}

bool CSystemTray::HideBalloon()
{
    const bool shown =
        m_bBalloonShown && m_balloonAge.isValid() && m_balloonAge.elapsed() < kBalloonTimeoutMs;
    m_bBalloonShown = false;
    if (!shown || !m_pIcon) {
        return false;
    }
    // Qt has no call to withdraw a message; an empty one takes the shown one down. A
    // desktop notification service would show the empty one, so it is asked only of Qt's
    // own balloon window, which is what an XEmbed tray gets.
    bool ownBalloon = false;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() &&
            QByteArray(widget->metaObject()->className()) == QByteArrayLiteral("QBalloonTip")) {
            ownBalloon = true;
        }
    }
    if (ownBalloon) {
        m_pIcon->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
    }
    return ownBalloon;
}

bool CSystemTray::OnIconNotify(QSystemTrayIcon::ActivationReason reason)
{
    if (!m_pTarget) {
        return false;
    }
    switch (reason) {
    case QSystemTrayIcon::Context:
        ShowMenu();
        return true;
    case QSystemTrayIcon::Trigger:
        if (!m_bStatusNotifier) {
            return true; // the first click of a double-click
        }
        [[fallthrough]];
    case QSystemTrayIcon::DoubleClick: {
        const int command = DefaultCommand();
        if (command == 0) {
            return false;
        }
        // Posted, as the command would be: the icon's event has finished before it runs.
        ICommandTarget* target = m_pTarget;
        QMetaObject::invokeMethod(
            this, [target, command] { target->OnCommand(command); }, Qt::QueuedConnection);
        return true;
    }
    default:
        return true;
    }
}

void CSystemTray::PrepareMenu(QMenu*) {}

bool CSystemTray::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pMenu && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !m_pMenu->activeAction() &&
            m_pMenu->defaultAction()) {
            // The menu then handles the key as for a highlighted item: it closes and the
            // command runs.
            m_pMenu->setActiveAction(m_pMenu->defaultAction());
        }
    }
    return QObject::eventFilter(watched, event);
}

bool CSystemTray::HostPresent()
{
    // Qt's own answer would fix its choice of icon for the whole run (see Create).
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return status_notifier::HostRegistered();
    }
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void CSystemTray::ShowMenu()
{
    if (!m_pMenu) {
        return;
    }
    // Applied again before each popup, so a default chosen before Create supplied the menu still
    // gets marked.
    SetDefaultMenuItem(m_nDefaultItem, m_bDefaultByPos);
    // PrepareMenu runs from aboutToShow, for this popup and for any other way it opens.
    m_pMenu->popup(QCursor::pos());
    m_pMenu->activateWindow();
}

void CSystemTray::HideToTray(QWidget* window)
{
    // An unmapped window has no taskbar entry and no place on screen; it keeps its state.
    window->hide();
}

void CSystemTray::RestoreFromTray(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}
