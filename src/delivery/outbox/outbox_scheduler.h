#pragma once

#include "service/service_context.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class CInetComm;
class COutboxStore;
class IMessages;

// Delivers the outbox on its own: at the start, then with a backoff (30 s doubling to 30
// minutes) while sends keep failing, and at once when the network comes back, when the
// service accepts connections again, or when the account an entry waits for signs in. The
// user's "Send Now" sends every entry at once, including those that wait for the user.
//
// It uses a service client of its own that never asks for a sign-in and shows no box: a
// delivery in the background must not put a dialog in front of the user, nor share the
// editor's connection.
class COutboxScheduler : public QObject
{
    Q_OBJECT

public:
    struct Timing
    {
        // The round at start waits until the program is on the screen: a send holds the
        // program while it goes, and the icon and the key come first.
        int startDelayMs = 3000;
        int firstDelayMs = 30 * 1000;
        int longestDelayMs = 30 * 60 * 1000;
        int watchMs = 5000; // how often the network, the service and the account are looked at
    };

    COutboxScheduler(COutboxStore& store, ServiceContext service, Timing timing,
                     QObject* parent = nullptr);
    ~COutboxScheduler() override;

    // Starts the watch and tries once soon.
    void Start();
    // Sends every entry now, by the user's wish.
    void SendNow();
    // Removes every entry that is not being sent right now.
    void DiscardAll();
    // Attempts wait while this says the program is busy (a send of the editor in progress).
    void SetBusy(std::function<bool()> busy) { m_busy = std::move(busy); }

    int DelayMs() const { return m_nDelayMs; }
    bool Running() const { return m_bRunning; }

    // Why a round the user asked for sent nothing.
    enum class Held
    {
        Unreachable,  // the service could not be reached
        OtherAccount, // every entry waits for an account that is not signed in
        Failed,       // the service refused, or an entry waits for the user
    };

signals:
    // `count` entries were delivered by one round; `left` still wait.
    void Delivered(int count, int left);
    // "Send Now" delivered nothing: `left` entries still wait, for the reason given.
    void NothingSent(int left, COutboxScheduler::Held why);

private:
    void Attempt(bool byUser);
    void Watch();
    void ScheduleRetry();
    // Starts the round that was asked for while another was on its way.
    void RunPending();

    COutboxStore& m_store;
    std::unique_ptr<IMessages> m_quiet;
    std::unique_ptr<CInetComm> m_comm;
    Timing m_timing;
    std::function<bool()> m_busy;
    QTimer m_retry;
    QTimer m_watch;
    int m_nDelayMs;
    bool m_bRunning = false;
    bool m_bPending = false;
    bool m_bPendingByUser = false;
    bool m_bHadNetwork = true;
    bool m_bServiceDown = false; // the last round could not reach the service
    bool m_bSawClosed = false;   // since then, a probe found its port closed
    QString m_lastAccount;
};
