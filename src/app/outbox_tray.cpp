/*
 * Shows the outbox in the tray icon's menu and turns what the scheduler reports into
 * notifications. A change in the store leads to Refresh, which counts again, updates the submenu
 * and emits Changed when the number differs. Commands run the other way, from a menu action
 * through OnCommand to the scheduler, the message box or the file manager. The constructor makes
 * the connections, but deliveries do not start until Attach has put the submenu in place.
 */
#include "app/outbox_tray.h"

#include "delivery/outbox/outbox_store.h"
#include "platform/notify/notifier.h"
#include "platform/shell/open_url.h"
#include "ui/messages.h"

#include <QAction>
#include <QMenu>
#include <QUrl>

namespace {

const char kTitle[] = "Quorvel";

QString Screenshots(int n)
{
    return n == 1 ? QStringLiteral("1 screenshot") : QStringLiteral("%1 screenshots").arg(n);
}

} // namespace

COutboxTray::COutboxTray(Parts parts, QObject* parent) : QObject(parent), m_parts(std::move(parts))
{
    Q_ASSERT(m_parts.store && m_parts.messages && m_parts.notifier);
    // Reads m_parts, since the parameter has been moved from by now. The scheduler keeps working
    // with the store, which therefore has to outlive this object.
    m_pScheduler =
        std::make_unique<COutboxScheduler>(*m_parts.store, m_parts.service, m_parts.timing);
    connect(m_parts.store, &COutboxStore::Changed, this, &COutboxTray::Refresh);
    connect(m_pScheduler.get(), &COutboxScheduler::Delivered, this,
            &COutboxTray::AnnounceDelivered);
    connect(m_pScheduler.get(), &COutboxScheduler::NothingSent, this,
            &COutboxTray::AnnounceNothingSent);
}

COutboxTray::~COutboxTray() = default;

void COutboxTray::Attach(QMenu* menu)
{
    // The icon's menu is the parent and deletes the submenu, so there is no delete here.
    m_pSubmenu = new QMenu(menu);
    const auto add = [this](int id, const QString& text) {
        QAction* action = m_pSubmenu->addAction(text);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    add(kCmdSendNow, QStringLiteral("Send Now"));
    add(kCmdDiscard, QStringLiteral("Discard"));
    add(kCmdShowPictures, QStringLiteral("Show Pictures"));
    // Before "E&xit" and its separator: the menu's earlier positions stay as they were. A
    // separator of its own keeps it out of "&About..."'s group.
    const QList<QAction*> actions = menu->actions();
    // The last but one action is the separator before the exit item: with four actions it is index
    // 2. A menu with fewer than two gives null, and the insertions then append at the end.
    QAction* before = actions.size() >= 2 ? actions[actions.size() - 2] : nullptr;
    // Both insertions go before the same action, so the separator has to come first to end up
    // above the submenu.
    m_pSeparator = menu->insertSeparator(before);
    menu->insertMenu(before, m_pSubmenu);
    // The store's signal tells of later changes only; sends left from an earlier run need this
    // first count to show the submenu. It comes before Start so that the menu is right before
    // deliveries begin.
    Refresh();
    m_pScheduler->Start();
}

bool COutboxTray::OnCommand(int id)
{
    switch (id) {
    case kCmdSendNow:
        m_pScheduler->SendNow();
        return true;
    case kCmdDiscard:
        Discard();
        return true;
    case kCmdShowPictures:
        ShowPictures();
        return true;
    default:
        return false;
    }
}

QString COutboxTray::TooltipNote() const
{
    return m_nWaiting > 0 ? QStringLiteral("%1 waiting in the outbox").arg(m_nWaiting) : QString();
}

void COutboxTray::Refresh()
{
    const int waiting = m_parts.store->Count();
    // Null until Attach has run; the count is kept up to date even then.
    if (m_pSubmenu) {
        m_pSubmenu->setTitle(QStringLiteral("Outbox (%1)").arg(waiting));
        // A submenu is shown or hidden through its menu action, not through the QMenu itself.
        m_pSubmenu->menuAction()->setVisible(waiting > 0);
        m_pSeparator->setVisible(waiting > 0);
    }
    // One send added and another gone leaves the number equal, and nothing is emitted. The member
    // is set before the signal, so a listener that asks for TooltipNote gets the new count.
    if (waiting != m_nWaiting) {
        m_nWaiting = waiting;
        emit Changed();
    }
}

void COutboxTray::AnnounceDelivered(int count, int left)
{
    INotifier::Message sent;
    sent.title = QString::fromLatin1(kTitle);
    // With 2 sent and 1 left the text reads "2 screenshots sent from the outbox; 1 still
    // waiting."; with none left it says that the outbox is empty.
    sent.body = left == 0 ? QStringLiteral("The outbox is empty: %1 sent.").arg(Screenshots(count))
                          : QStringLiteral("%1 sent from the outbox; %2 still waiting.")
                                .arg(Screenshots(count))
                                .arg(left);
    m_parts.notifier->Notify(sent);
}

void COutboxTray::AnnounceNothingSent(int left, COutboxScheduler::Held why)
{
    INotifier::Message held;
    held.title = QString::fromLatin1(kTitle);
    switch (why) {
    case COutboxScheduler::Held::Unreachable:
        held.body = QStringLiteral("Nothing was sent: Quorvel cannot talk to the Quorvel server "
                                   "just now.  %1 still waiting in the outbox.")
                        .arg(Screenshots(left));
        break;
    case COutboxScheduler::Held::OtherAccount:
        held.body = QStringLiteral("Nothing was sent: what waits in the outbox (%1) was made "
                                   "for another account, and goes when it signs in.")
                        .arg(Screenshots(left));
        break;
    case COutboxScheduler::Held::Failed:
        held.body = QStringLiteral("Nothing was sent: %1 still waiting in the outbox.")
                        .arg(Screenshots(left));
        break;
    }
    m_parts.notifier->Notify(held);
}

void COutboxTray::Discard()
{
    // Asks the store afresh, and an empty outbox ends here without a question.
    const int waiting = m_parts.store->Count();
    if (waiting == 0) {
        return;
    }
    const int answer = m_parts.messages->Show(
        QStringLiteral("Discard the %1 waiting in the outbox?  %2 will not be sent.")
            .arg(Screenshots(waiting),
                 waiting == 1 ? QStringLiteral("It") : QStringLiteral("They")),
        QString::fromLatin1(kTitle), IMessages::Icon::Question, IMessages::Buttons::YesNo);
    // Any answer but Yes leaves the outbox as it is.
    if (answer == IMessages::Yes) {
        m_pScheduler->DiscardAll();
    }
}

void COutboxTray::ShowPictures()
{
    // An empty outbox also opens the outbox's own directory, since just a single entry selects a
    // folder of its own.
    const std::vector<OutboxEntry> entries = m_parts.store->Entries();
    // One send: its own folder, where its pictures are; several: the outbox.
    const QString folder = entries.size() == 1 ? m_parts.store->EntryDirectory(entries[0].id)
                                               : m_parts.store->Directory();
    // Built through fromLocalFile so that spaces and special characters in the path become a valid
    // file URL.
    shell::OpenUrl(QUrl::fromLocalFile(folder).toString());
}
