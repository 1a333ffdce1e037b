#pragma once

#include "storage/shared_state.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qs {

class PgConnection;
class PgParams;
class PgResult;

// The shared state in tables of the PostgreSQL database (made here, apart from the
// storage's layout: nothing in them outlives a few days), and word between the processes
// through LISTEN/NOTIFY on the channel "quorvel_events". Nonce claims and failure counts are
// committed without waiting for the disk: a crash of the database server may lose the last
// moment of them, never the stored records.
class PostgresSharedState : public SharedState
{
public:
    ~PostgresSharedState() override;
    static std::unique_ptr<PostgresSharedState> Open(const std::string& conninfo,
                                                     std::string& error);

    std::string NonceKey(const std::string& candidate) override;
    bool ClaimNonce(const std::string& nonce, std::int64_t expires) override;
    void AddFailure(const std::vector<std::string>& keys, std::int64_t now,
                    int windowSeconds) override;
    std::vector<Failures> FailuresOf(const std::vector<std::string>& keys) override;
    void ClearFailures(const std::string& key) override;
    std::int64_t KnownAt(const std::string& pair) override;
    void SetKnown(const std::string& pair, std::int64_t now) override;
    void AnnounceForget(std::int64_t accountId) override;
    void Listen(Listener listener) override;

private:
    explicit PostgresSharedState(std::string conninfo);
    class Lease;
    std::unique_ptr<PgConnection> Borrow();
    void Return(std::unique_ptr<PgConnection> conn);
    // One statement on a connection of the pool, once more on a new one if it fails.
    PgResult Run(const std::string& sql, const PgParams& params);
    void RunListener(Listener listener);
    void Purge();

    std::string m_conninfo;
    // This process among the others (random, new at every start: the nonces a process
    // claimed die with it).
    std::string m_self;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<PgConnection>> m_idle;
    std::atomic<bool> m_stop{false};
    std::thread m_listener;
};

} // namespace qs
