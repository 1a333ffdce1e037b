#include "app/print_key_keeper.h"

#include "platform/hotkey/hot_key.h"
#include "platform/keybinding/key_takeover.h"
#include "platform/notify/notifier.h"
#include "platform/profile/profile.h"
#include "settings/profile_keys.h"
#include "ui/messages.h"

#include <QPointer>

namespace {

// Where the desktop binding handed to us is kept: beside the key's own setting.
const QString kSection = QStringLiteral("Capture");
const QString kTakenFrom = QStringLiteral("KeyTakenFrom");
const QString kKept = QStringLiteral("KeyKeptBinding");

constexpr int kWaitStepMs = 100;

} // namespace

CPrintKeyKeeper::CPrintKeyKeeper(Parts parts, QObject* parent)
    : QObject(parent), m_parts(std::move(parts))
{
    Q_ASSERT(m_parts.profile && m_parts.messages);
    m_retry.setInterval(m_parts.retryIntervalMs);
    connect(&m_retry, &QTimer::timeout, this, &CPrintKeyKeeper::Retry);
    m_wait.setInterval(kWaitStepMs);
    connect(&m_wait, &QTimer::timeout, this, [this] {
        if (TryGrab() || --m_nWaitLeft <= 0) {
            m_wait.stop();
            if (!IsHeld() && m_parts.notifier) {
                // The desktop's binding is ours now, yet something else still holds the key.
                Tell(QStringLiteral("Quorvel changed the desktop's binding, but another "
                                    "program still holds PrintScreen. Quorvel can still be "
                                    "opened from its icon, and takes the key as soon as it "
                                    "is free."),
                     false);
            }
            UpdateTimer();
            emit Changed();
        }
    });
    if (m_parts.hotKey) {
        QPointer<CPrintKeyKeeper> self(this);
        m_parts.hotKey->SetKeymapHandler([self] {
            if (self) {
                self->Retry();
            }
        });
    }
}

CPrintKeyKeeper::~CPrintKeyKeeper()
{
    if (m_parts.hotKey) {
        m_parts.hotKey->SetKeymapHandler({});
    }
}

bool CPrintKeyKeeper::Wanted() const
{
    return settings::ReadInt(*m_parts.profile, settings::kHotKey) == 1;
}

void CPrintKeyKeeper::SetWanted(bool on)
{
    settings::WriteInt(*m_parts.profile, settings::kHotKey, on ? 1 : 0);
}

IKeyTakeover* CPrintKeyKeeper::ById(const QString& id) const
{
    for (IKeyTakeover* takeover : m_parts.takeovers) {
        if (takeover && takeover->Id() == id) {
            return takeover;
        }
    }
    return nullptr;
}

IKeyTakeover* CPrintKeyKeeper::Applicable() const
{
    for (IKeyTakeover* takeover : m_parts.takeovers) {
        if (takeover && takeover->Detect()) {
            return takeover;
        }
    }
    return nullptr;
}

bool CPrintKeyKeeper::IsHeld() const
{
    if (m_parts.hotKey && m_parts.hotKey->IsRegistered()) {
        return true;
    }
    const QString from = m_parts.profile->GetProfileString(kSection, kTakenFrom, QString());
    const IKeyTakeover* takeover = from.isEmpty() ? nullptr : ById(from);
    return takeover && takeover->DesktopRunsCommand();
}

bool CPrintKeyKeeper::IsChecked() const
{
    return Wanted() && IsHeld();
}

QString CPrintKeyKeeper::TooltipNote() const
{
    // Without a display (or on Wayland) nobody else holds the key: nothing to say.
    if (!Wanted() || IsHeld() || !m_parts.hotKey || !m_parts.hotKey->IsHeldByOther()) {
        return {};
    }
    return QString::fromLatin1(kTitle);
}

bool CPrintKeyKeeper::TryGrab()
{
    if (!m_parts.hotKey) {
        return false;
    }
    return m_parts.hotKey->IsRegistered() || m_parts.hotKey->Register();
}

void CPrintKeyKeeper::UpdateTimer()
{
    if (!m_bStopped && Wanted() && !IsHeld() && m_parts.hotKey && m_parts.hotKey->IsHeldByOther() &&
        !m_wait.isActive()) {
        if (!m_retry.isActive()) {
            m_retry.start();
        }
    } else {
        m_retry.stop();
    }
}

void CPrintKeyKeeper::Start()
{
    m_bStopped = false;
    if (Wanted() && !TryGrab() && !IsHeld()) {
        Refused(false);
    }
    UpdateTimer();
    emit Changed();
}

void CPrintKeyKeeper::Stop()
{
    m_bStopped = true;
    m_retry.stop();
    m_wait.stop();
    if (m_parts.hotKey) {
        m_parts.hotKey->Unregister();
    }
}

void CPrintKeyKeeper::Retry()
{
    if (m_bStopped || !m_parts.hotKey || m_wait.isActive()) {
        return;
    }
    const bool held = IsHeld();
    if (Wanted() && !held) {
        if (TryGrab() && m_bTold && m_parts.notifier) {
            // What was said is out of date now.
            m_parts.notifier->CloseLast();
        }
    } else if (!Wanted() && m_parts.hotKey->IsRegistered()) {
        // Another start of the program (or a hand) switched the key off in the profile.
        m_parts.hotKey->Unregister();
    }
    UpdateTimer();
    if (IsHeld() != held) {
        emit Changed();
    }
}

void CPrintKeyKeeper::SwitchFromMenu()
{
    // Wanted but neither ours nor another program's (no display): a plain switch.
    const bool unobtainable = !m_parts.hotKey || !m_parts.hotKey->IsHeldByOther();
    if (Wanted() && (IsHeld() || unobtainable)) {
        SetWanted(false);
        if (m_parts.hotKey) {
            m_parts.hotKey->Unregister();
        }
        GiveBack();
    } else {
        SetWanted(true);
        if (!TryGrab() && !IsHeld()) {
            Refused(true);
        }
    }
    UpdateTimer();
    emit Changed();
}

void CPrintKeyKeeper::Refused(bool answeringMenu)
{
    // Without a display or a Print key there is nobody to hand the key over from.
    if (!m_parts.hotKey || !m_parts.hotKey->IsHeldByOther()) {
        return;
    }
    IKeyTakeover* takeover = Applicable();
    if (answeringMenu && takeover) {
        // The user asked for the key just now: the offer is the answer.
        if (OfferTakeover(takeover)) {
            return;
        }
        takeover = nullptr; // declined or failed: say what else there is
    }
    if (m_bTold && !answeringMenu) {
        return;
    }
    QString body = QStringLiteral("Quorvel can still be opened from its icon. ");
    if (takeover) {
        body += QStringLiteral("To give the key to Quorvel, choose \"Open on PrintScreen "
                               "Key\" in the icon's menu: Quorvel then offers to change the "
                               "%1 binding.")
                    .arg(takeover->Desktop());
    } else {
        body += QStringLiteral("To capture with the key, bind PrintScreen to the command "
                               "\"%1\" in your desktop's keyboard settings. Once another "
                               "program lets the key go, Quorvel takes it by itself.")
                    .arg(m_parts.captureCommand);
    }
    if (answeringMenu) {
        Tell(body, takeover != nullptr);
        return;
    }
    // At start the icon that a notification may fall back to is not there yet: say it once
    // the event loop runs.
    m_bTold = true;
    const bool withTakeover = takeover != nullptr;
    QMetaObject::invokeMethod(
        this, [this, body, withTakeover] { Tell(body, withTakeover); }, Qt::QueuedConnection);
}

void CPrintKeyKeeper::Tell(const QString& body, bool withTakeover)
{
    m_bTold = true;
    if (!m_parts.notifier) {
        return;
    }
    INotifier::Message message;
    message.title = QString::fromLatin1(kTitle);
    message.body = body;
    if (withTakeover) {
        message.actions.append(
            {QStringLiteral("take-key"), QStringLiteral("Give the key to Quorvel")});
        QPointer<CPrintKeyKeeper> self(this);
        message.onAction = [self](const QString& key) {
            if (self && key == QStringLiteral("take-key") && !self->IsHeld()) {
                if (IKeyTakeover* takeover = self->Applicable()) {
                    self->SetWanted(true);
                    self->OfferTakeover(takeover);
                    self->UpdateTimer();
                    emit self->Changed();
                }
            }
        };
    }
    m_parts.notifier->Notify(message);
}

bool CPrintKeyKeeper::OfferTakeover(IKeyTakeover* takeover)
{
    const QString question =
        QStringLiteral("PrintScreen is used by another program on this desktop.\n\n%1\n\n"
                       "Give the key to Quorvel?")
            .arg(takeover->Plan());
    if (m_parts.messages->Show(question, QStringLiteral("Quorvel"), IMessages::Icon::Question,
                               IMessages::Buttons::YesNo) != IMessages::Yes) {
        return false;
    }
    const std::optional<QString> kept = takeover->Take();
    if (!kept) {
        m_parts.messages->Show(QStringLiteral("Quorvel could not change the %1 binding; "
                                              "nothing was changed. You can bind PrintScreen "
                                              "to the command \"%2\" in your desktop's "
                                              "keyboard settings.")
                                   .arg(takeover->Desktop(), m_parts.captureCommand),
                               QStringLiteral("Quorvel"), IMessages::Icon::Exclamation,
                               IMessages::Buttons::Ok);
        return true;
    }
    m_parts.profile->WriteProfileString(kSection, kTakenFrom, takeover->Id());
    m_parts.profile->WriteProfileString(kSection, kKept, *kept);
    WaitForKey(takeover->DesktopRunsCommand());
    return true;
}

void CPrintKeyKeeper::WaitForKey(bool desktopRunsCommand)
{
    if (desktopRunsCommand || TryGrab()) {
        return;
    }
    // The desktop lets the key go on its own time (a settings daemon hears of the change,
    // the window manager reads its file again).
    m_nWaitLeft = std::max(1, m_parts.takeoverWaitMs / kWaitStepMs);
    m_retry.stop();
    m_wait.start();
}

void CPrintKeyKeeper::GiveBack()
{
    const QString from = m_parts.profile->GetProfileString(kSection, kTakenFrom, QString());
    if (from.isEmpty()) {
        return;
    }
    IKeyTakeover* takeover = ById(from);
    if (!takeover) {
        // Taken on another desktop than this session's: it is given back there.
        return;
    }
    const QString kept = m_parts.profile->GetProfileString(kSection, kKept, QString());
    if (!takeover->GiveBack(kept)) {
        m_parts.messages->Show(QStringLiteral("Quorvel could not give PrintScreen back to "
                                              "%1; its binding is as Quorvel left it.")
                                   .arg(takeover->Desktop()),
                               QStringLiteral("Quorvel"), IMessages::Icon::Exclamation,
                               IMessages::Buttons::Ok);
        return;
    }
    m_parts.profile->WriteProfileString(kSection, kTakenFrom, QString());
    m_parts.profile->WriteProfileString(kSection, kKept, QString());
}
