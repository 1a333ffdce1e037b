#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class CInetComm;
class COutboxStore;
class CPicture;
class CProductVersion;
class CProject;
struct DeliveryContext;
struct OutboxEntry;

// Sending an outbox entry to the service, from whichever step it reached. The item request
// and every upload carry their entry's idempotency key; a service that honours keys answers a
// repeated key with its first answer instead of acting again, and says so by echoing the key
// back. Each request is marked as sent on disk before it goes out and as done once its answer
// is in, so a send cut short anywhere (a lost answer, the program killed, the power gone)
// resumes without repeating what was done: an item already created only gets its missing
// uploads. A request that went out and heard nothing is sent again on its own only to a
// service that has shown it honours keys; otherwise the entry waits for the user.
namespace outbox {

// Where a test may stop a delivery in its tracks: an answer is in and has not been written
// down yet.
enum class Step
{
    ItemAnswered,
    UploadAnswered // with the upload's 0-based index
};
using StepObserver = std::function<void(Step, int)>;

// The result for an entry made for an account other than the one signed in now.
inline constexpr int kOtherAccount = -1;

// Which account an entry was made for, without the user name itself (the profile keeps that
// encrypted, and so does the outbox): a SHA-256 of the name; empty for no name.
QString AccountTag(const QString& user);
// The account `comm` works for now (the tag of the stored user name) and its service
// ("host:port").
QString CurrentAccount(const CInetComm& comm);
QString CurrentService(const CInetComm& comm);

// Sends what is left of `entry` through `comm` and removes it from `store` once complete.
// `byUser`: the user asked for it, so a request that heard no answer is sent again even to a
// service that may not honour keys. A service result code (0: delivered and removed), or
// kOtherAccount; the entry's new state is saved either way.
int Deliver(COutboxStore& store, OutboxEntry& entry, CInetComm& comm, bool byUser,
            const StepObserver& observer = {});

// An entry for a send to the service project, with the files it uploads, ready for
// COutboxStore::Add: the item report as it goes out, and each picture flattened and encoded
// as the upload would have encoded it. Null when a picture cannot be encoded or the
// attachment read.
std::optional<std::pair<OutboxEntry, std::vector<std::pair<QString, QByteArray>>>>
Compose(const DeliveryContext& context, const CInetComm& comm, const QString& subject,
        const QString& description, const std::vector<CPicture*>* pictures,
        const QString& attachmentPath, const CProject& project, const CProductVersion* version);

} // namespace outbox
