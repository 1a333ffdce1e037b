#include "delivery/outbox/outbox_scheduler.h"

#include "delivery/outbox/outbox_delivery.h"
#include "delivery/outbox/outbox_store.h"
#include "platform/http/network_state.h"
#include "platform/http/run_aside.h"
#include "platform/profile/profile.h"
#include "service/inet_comm.h"
#include "settings/profile_keys.h"
#include "ui/messages.h"

#include <algorithm>

namespace {

// Background deliveries tell the user nothing in boxes: the tray says how many wait.
class QuietMessages : public IMessages
{
public:
    int Show(const QString&, const QString&, Icon, Buttons buttons) override
    {
        return buttons == Buttons::Ok ? Ok : Cancel;
    }
};

constexpr int kProbeTimeoutMs = 1500;

} // namespace

COutboxScheduler::COutboxScheduler(COutboxStore& store, ServiceContext service, Timing timing,
                                   QObject* parent)
    : QObject(parent), m_store(store), m_quiet(std::make_unique<QuietMessages>()), m_timing(timing),
      m_nDelayMs(timing.firstDelayMs)
{
    service.signIn = nullptr;      // every sign-in counts as cancelled: the entry waits
    service.proxyPrompt = nullptr; // proxy credentials the user gave this session still apply
    service.messages = m_quiet.get();
    m_comm = std::make_unique<CInetComm>(std::move(service));
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] { Attempt(false); });
    connect(&m_watch, &QTimer::timeout, this, &COutboxScheduler::Watch);
    // A send left to the outbox (after a failure in the editor) goes with the next round.
    connect(&m_store, &COutboxStore::Changed, this, [this] {
        if (m_watch.isActive() && !m_bRunning && !m_retry.isActive() && m_store.Count() > 0) {
            m_retry.start(m_nDelayMs);
        }
    });
}

COutboxScheduler::~COutboxScheduler() = default;

void COutboxScheduler::Start()
{
    m_store.SweepLeftovers();
    m_bHadNetwork = m_comm->Context().hasNetwork ? m_comm->Context().hasNetwork()
                                                 : http::HasNetworkConnection();
    m_lastAccount = outbox::CurrentAccount(*m_comm) + u'@' + outbox::CurrentService(*m_comm);
    m_watch.start(m_timing.watchMs);
    m_retry.start(m_timing.startDelayMs);
}

void COutboxScheduler::SendNow()
{
    Attempt(true);
}

void COutboxScheduler::DiscardAll()
{
    for (const OutboxEntry& entry : m_store.Entries()) {
        if (!m_store.IsHeld(entry.id)) {
            m_store.Remove(entry.id);
        }
    }
}

void COutboxScheduler::ScheduleRetry()
{
    m_retry.start(m_nDelayMs);
    m_nDelayMs = std::min(m_nDelayMs * 2, m_timing.longestDelayMs);
}

void COutboxScheduler::Attempt(bool byUser)
{
    if (m_bRunning) {
        // A round or a probe is on its way (this call came from an event served meanwhile):
        // this one follows when it ends.
        m_bPending = true;
        m_bPendingByUser = m_bPendingByUser || byUser;
        return;
    }
    if (m_busy && m_busy()) {
        m_retry.start(1000);
        m_bPendingByUser = m_bPendingByUser || byUser;
        return;
    }
    m_bRunning = true;
    m_bPending = false;
    byUser = byUser || std::exchange(m_bPendingByUser, false);
    int delivered = 0;
    bool failed = false;
    bool unreachable = false;
    bool onlyOtherAccounts = true;
    for (OutboxEntry& entry : m_store.Entries()) {
        if (!m_store.Hold(entry.id)) {
            continue; // the editor is sending it
        }
        const int result = outbox::Deliver(m_store, entry, *m_comm, byUser);
        m_store.Release(entry.id);
        onlyOtherAccounts = onlyOtherAccounts && result == outbox::kOtherAccount;
        if (result == 0) {
            ++delivered;
        } else if (result != outbox::kOtherAccount && !entry.waitsForUser) {
            failed = true;
            // Without the service there is no point in trying the other entries now.
            if (result == 1 || result == 2) {
                unreachable = true;
                break;
            }
        }
    }
    m_bServiceDown = unreachable;
    m_bSawClosed = false;
    m_bRunning = false;
    if (failed) {
        ScheduleRetry();
    } else {
        m_nDelayMs = m_timing.firstDelayMs;
    }
    if (delivered > 0) {
        emit Delivered(delivered, m_store.Count());
    } else if (const int left = m_store.Count(); byUser && left > 0) {
        // The user asked and waits for an answer: a round that sent nothing says so.
        emit NothingSent(left, unreachable         ? Held::Unreachable
                               : onlyOtherAccounts ? Held::OtherAccount
                                                   : Held::Failed);
    }
    RunPending();
}

void COutboxScheduler::RunPending()
{
    if (m_bPending) {
        m_bPending = false;
        QTimer::singleShot(0, this, [this] { Attempt(false); });
    }
}

void COutboxScheduler::Watch()
{
    if (m_bRunning || m_store.Count() == 0) {
        return;
    }
    const ServiceContext& context = m_comm->Context();
    const bool network = context.hasNetwork ? context.hasNetwork() : http::HasNetworkConnection();
    const bool networkBack = network && !m_bHadNetwork;
    m_bHadNetwork = network;

    const QString account =
        outbox::CurrentAccount(*m_comm) + u'@' + outbox::CurrentService(*m_comm);
    const bool accountChanged = account != m_lastAccount;
    m_lastAccount = account;

    bool serviceBack = false;
    if (m_bServiceDown && !networkBack && !accountChanged) {
        const std::string host = m_comm->ConfiguredHost().toStdString();
        const int port = settings::ReadInt(*context.profile, settings::kServerPort);
        bool open = false;
        m_bRunning = true; // the probe serves events meanwhile: no round starts inside it
        http::RunAside([&] { open = http::CanConnect(host, port, kProbeTimeoutMs); });
        m_bRunning = false;
        RunPending();
        // Only a change counts: a port that is open while the service keeps failing is what
        // the backoff is for.
        serviceBack = open && m_bSawClosed;
        m_bSawClosed = !open;
    }
    if (networkBack || accountChanged || serviceBack) {
        m_retry.stop();
        m_nDelayMs = m_timing.firstDelayMs;
        Attempt(false);
    }
}
