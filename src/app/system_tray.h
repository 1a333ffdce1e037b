#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <memory>

class ICommandTarget;
class QMenu;
class QWidget;

// The program's icon in the notification area: a tooltip, a balloon hint, a right-click
// that shows the program's popup menu and a double-click that runs the menu's default
// command. On X11 Qt docks the icon through the XEmbed tray protocol and docks it again by
// itself when the tray host starts anew, which is what the shell's "TaskbarCreated" is for
// on Windows; without any tray the icon waits until one appears. Where the desktop has a
// StatusNotifierItem host (KDE, Xfce's panel, GNOME's AppIndicator extension) Qt registers
// the icon there instead: the host then shows the menu itself, exported over D-Bus, and
// its single click (the item's "Activate") is the double-click of an XEmbed icon.
class CSystemTray : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxTipLength = 127;
    static constexpr int kBalloonTimeoutMs = 10000;

    explicit CSystemTray(QObject* parent = nullptr);
    ~CSystemTray() override;

    // Adds the icon with the tooltip (cut to 127 characters) and `menu` (not owned; its
    // actions carry their command ids as data) under `id`. Whether the icon is shown.
    bool Create(const QString& tip, const QIcon& icon, int id, QMenu* menu);
    // Adds the icon again (removing it first when present); whether it is present now.
    bool ShowIcon();
    // Removes the icon; whether it is removed now.
    bool HideIcon();
    // The item that a double-click runs: a position in the popup, or a command id.
    bool SetDefaultMenuItem(int item, bool byPosition);
    // The one balloon: "Press PrintScreen key to begin screen capture.", title "Quorvel".
    bool ShowBalloon();
    // Takes the balloon off the screen before its time is up; whether it was still there.
    bool HideBalloon();

    // Where the menu's commands and the double-click go.
    void SetTargetWnd(ICommandTarget* target) { m_pTarget = target; }

    QString GetTooltipText() const { return m_strTip; }
    // Changes the tooltip (cut to 127 characters) of an icon made by Create().
    void SetTooltipText(const QString& tip);
    int Id() const { return m_nId; }
    bool IsRemoved() const { return m_bRemoved; }
    // The command that a double-click runs; 0 when there is none.
    int DefaultCommand() const;
    QSystemTrayIcon* TrayIcon() const { return m_pIcon.get(); }
    // Whether the icon waits for a StatusNotifierItem host (Wayland) before it is made.
    bool IsWaitingForHost() const { return m_bWaitingForHost; }
    // Whether the icon went to a StatusNotifierItem host rather than an XEmbed tray.
    bool UsesStatusNotifier() const { return m_bStatusNotifier; }
    // Whether some tray host (either kind) is there to show the icon.
    static bool HostPresent();

    // Hides `window` between captures: it leaves the screen and has no taskbar entry.
    static void HideToTray(QWidget* window);
    // Brings `window` back on screen, raised and active.
    static void RestoreFromTray(QWidget* window);

protected:
    // Enter in the open popup with no item under the cursor runs the default item.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // An activation of the icon; true when handled.
    virtual bool OnIconNotify(QSystemTrayIcon::ActivationReason reason);
    // Called just before the popup menu is shown.
    virtual void PrepareMenu(QMenu* popup);

private:
    void ShowMenu();
    void MakeIcon(const QIcon& icon);

    std::unique_ptr<QSystemTrayIcon> m_pIcon;
    QMenu* m_pMenu = nullptr;
    ICommandTarget* m_pTarget = nullptr;
    QString m_strTip;
    int m_nId = 0;
    bool m_bEnabled = false;
    bool m_bRemoved = true;
    int m_nDefaultItem = 0;
    bool m_bDefaultByPos = true;
    bool m_bBalloonShown = false;
    QElapsedTimer m_balloonAge; // since the balloon was shown
    bool m_bStatusNotifier = false;
    // On Wayland until a status-notifier host registers: the icon is made then.
    bool m_bWaitingForHost = false;
    bool m_bShowWhenMade = false;
    QIcon m_icon;
};
