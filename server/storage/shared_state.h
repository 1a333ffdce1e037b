#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qs {

// What the service processes that share one database must agree on beyond the stored
// records: which process checks a Digest nonce's counts, the sign-in failure counts, the nonce
// key, and word that an account's cached sign-in must be forgotten. With SQLite there is
// one process and none of this leaves its memory (OpenSharedState gives nothing).
// Every call may throw StorageError.
class SharedState
{
public:
    virtual ~SharedState() = default;

    // The key every process signs nonces with: the one already kept, or `candidate`,
    // kept from now on when there was none.
    virtual std::string NonceKey(const std::string& candidate) = 0;

    // Claims `nonce` for this process, which alone then checks its counts: true when it
    // is this process's (now or already), false when another one has it. Kept until
    // `expires` (seconds), when the nonce is stale anyway.
    virtual bool ClaimNonce(const std::string& nonce, std::int64_t expires) = 0;

    struct Failures
    {
        std::int64_t first = 0;
        unsigned count = 0;
    };
    // One failure more for each key; a count whose window has passed starts anew at `now`.
    virtual void AddFailure(const std::vector<std::string>& keys, std::int64_t now,
                            int windowSeconds) = 0;
    // The counts of `keys`, in their order (zero for a key without one).
    virtual std::vector<Failures> FailuresOf(const std::vector<std::string>& keys) = 0;
    virtual void ClearFailures(const std::string& key) = 0;
    // When the pair last signed in (0: never), and that it did at `now`.
    virtual std::int64_t KnownAt(const std::string& pair) = 0;
    virtual void SetKnown(const std::string& pair, std::int64_t now) = 0;

    // Tells every process (this one too) to forget what it cached about `accountId`.
    virtual void AnnounceForget(std::int64_t accountId) = 0;

    // Word from the processes (this one too), delivered on a thread of the shared state's
    // own until it is destroyed: forget an account (id) because its row changed or one of
    // its sessions ended, or forget every account (-1, after word may have been missed);
    // an account's projects changed (-1: maybe any); some process counted a failed sign-in.
    struct Listener
    {
        std::function<void(std::int64_t accountId)> forget;
        std::function<void(std::int64_t accountId)> projectsChanged;
        std::function<void()> failureCounted;
    };
    virtual void Listen(Listener listener) = 0;
};

// The shared state of the processes on the database `database` names: PostgreSQL's for a
// postgresql:// address; null for SQLite (no address), or null with `error` set on a fault.
std::unique_ptr<SharedState> OpenSharedState(const std::string& database, std::string& error);

} // namespace qs
