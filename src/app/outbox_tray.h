#pragma once

#include "delivery/outbox/outbox_scheduler.h"

#include <QObject>
#include <QString>
#include <memory>

class COutboxStore;
class IMessages;
class INotifier;
class QAction;
class QMenu;

// The outbox as the tray shows it: the "Outbox (N)" submenu of the icon's menu ("Send Now",
// "Discard", "Show Pictures"), shown only while sends wait; the tooltip's count; the
// notification when waiting sends have gone. The deliveries themselves are the scheduler's.
class COutboxTray : public QObject
{
    Q_OBJECT

public:
    // The submenu's command ids, beside those of menu 130.
    enum Command
    {
        kCmdSendNow = 32860,
        kCmdDiscard = 32861,
        kCmdShowPictures = 32862,
    };

    struct Parts
    {
        COutboxStore* store = nullptr; // required
        IMessages* messages = nullptr; // required: the Discard question
        INotifier* notifier = nullptr; // required
        ServiceContext service;        // the background client's (it never asks to sign in)
        COutboxScheduler::Timing timing;
    };

    explicit COutboxTray(Parts parts, QObject* parent = nullptr);
    ~COutboxTray() override;

    // Adds the submenu to `menu` (before its last separator) and starts the deliveries.
    void Attach(QMenu* menu);
    // The menu's commands; false for an id of somebody else.
    bool OnCommand(int id);
    // What the tooltip adds ("2 waiting in the outbox"); empty when nothing waits.
    QString TooltipNote() const;
    int Waiting() const { return m_nWaiting; }
    COutboxScheduler& Scheduler() { return *m_pScheduler; }

signals:
    // The number of waiting sends changed.
    void Changed();

private:
    void Refresh();
    void AnnounceDelivered(int count, int left);
    void AnnounceNothingSent(int left, COutboxScheduler::Held why);
    void Discard();
    void ShowPictures();

    Parts m_parts;
    std::unique_ptr<COutboxScheduler> m_pScheduler;
    QMenu* m_pSubmenu = nullptr;     // owned by the icon's menu
    QAction* m_pSeparator = nullptr; // before the submenu, shown with it; the menu's too
    int m_nWaiting = 0;
};
