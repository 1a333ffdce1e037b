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
// Whether the user agreed to ask the desktop for the key (DesktopAnswer), and whether the
// binding hint of a Wayland desktop has been given.
const QString kDesktopAnswer = QStringLiteral("KeyFromDesktop");
const QString kHintGiven = QStringLiteral("KeyHintGiven");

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
                self->DesktopAnswered();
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
    if (m_parts.hotKey->IsRegistered()) {
        return true;
    }
    // The desktop is only asked with the user's leave; asking is for Start() and the menu.
    if (DesktopGrants() && Answer() != DesktopAnswer::Yes) {
        return false;
    }
    return m_parts.hotKey->Register();
}

bool CPrintKeyKeeper::DesktopGrants() const
{
    return m_parts.hotKey && m_parts.hotKey->AsksDesktop();
}

CPrintKeyKeeper::DesktopAnswer CPrintKeyKeeper::Answer() const
{
    const int answer = m_parts.profile->GetProfileInt(kSection, kDesktopAnswer, 0);
    return answer == 1 ? DesktopAnswer::Yes
                       : (answer == 2 ? DesktopAnswer::No : DesktopAnswer::NotAsked);
}

void CPrintKeyKeeper::SetAnswer(DesktopAnswer answer)
{
    m_parts.profile->WriteProfileInt(kSection, kDesktopAnswer, static_cast<int>(answer));
}

bool CPrintKeyKeeper::AskForDesktopKey()
{
    const int answer = m_parts.messages->Show(
        QStringLiteral("Quorvel can ask the desktop for PrintScreen as a global shortcut, so "
                       "that the key opens a capture whichever window has the focus. The "
                       "desktop may ask you to confirm it or to choose another key, and its "
                       "shortcut settings can change or remove it later.\n\nAsk the desktop "
                       "for PrintScreen?"),
        QStringLiteral("Quorvel"), IMessages::Icon::Question, IMessages::Buttons::YesNo);
    const bool yes = answer == IMessages::Yes;
    SetAnswer(yes ? DesktopAnswer::Yes : DesktopAnswer::No);
    m_bDeclinedSeen = false;
    return yes;
}

void CPrintKeyKeeper::DesktopAnswered()
{
    // The desktop (or the user in its own dialog) said no: that is the user's answer until
    // the menu asks again, and the next start does not ask the desktop again.
    if (!DesktopGrants() || !m_parts.hotKey->IsDeclined() || m_bDeclinedSeen) {
        return;
    }
    m_bDeclinedSeen = true;
    SetAnswer(DesktopAnswer::No);
    TellBindingHint(true);
}

void CPrintKeyKeeper::TellBindingHint(bool always)
{
    if (m_parts.bindingHint.isEmpty() ||
        (!always && m_parts.profile->GetProfileInt(kSection, kHintGiven, 0) == 1)) {
        return;
    }
    m_parts.profile->WriteProfileInt(kSection, kHintGiven, 1);
    m_bTold = true;
    // At start the icon that a notification may fall back to is not there yet: say it once
    // the event loop runs.
    const QString body = m_parts.bindingHint;
    QMetaObject::invokeMethod(
        this, [this, body] { Tell(body, false, QStringLiteral("Quorvel")); }, Qt::QueuedConnection);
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
    if (DesktopGrants()) {
        if (Wanted()) {
            // Asked once: the answer stays in the profile.
            if (Answer() == DesktopAnswer::NotAsked) {
                AskForDesktopKey();
            }
            if (Answer() == DesktopAnswer::Yes) {
                m_parts.hotKey->Register();
            } else {
                TellBindingHint(false);
            }
        }
    } else if (Wanted() && !TryGrab() && !IsHeld()) {
        Refused(false);
        // A Wayland desktop without the portal's shortcuts: the user binds the command.
        TellBindingHint(false);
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
    if (DesktopGrants() && !IsHeld()) {
        // Not ours, so the item shows no check mark: choosing it asks for the key, with the
        // user's leave given again (the desktop may have been refused it before).
        SetWanted(true);
        if (!m_parts.hotKey->IsPending() && AskForDesktopKey()) {
            m_parts.hotKey->Unregister();
            m_parts.hotKey->Register();
        }
        emit Changed();
        return;
    }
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
    // Without a display or a Print key there is nobody to hand the key over from; on a
    // Wayland desktop the user binds the command instead.
    if (!m_parts.hotKey || !m_parts.hotKey->IsHeldByOther()) {
        if (answeringMenu && !m_parts.bindingHint.isEmpty()) {
            Tell(m_parts.bindingHint, false, QStringLiteral("Quorvel"));
        }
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

void CPrintKeyKeeper::Tell(const QString& body, bool withTakeover, const QString& title)
{
    m_bTold = true;
    if (!m_parts.notifier) {
        return;
    }
    INotifier::Message message;
    message.title = title.isEmpty() ? QString::fromLatin1(kTitle) : title;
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
