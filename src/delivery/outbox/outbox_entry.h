#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

// One send waiting in the outbox: everything needed to finish it later, in another run of
// the program if need be, and how far it got. Written to disk after every step, so that a
// resumed send continues from the step that did not complete and never repeats one that did.
struct OutboxUpload
{
    QString file;           // the encoded bytes, a file of the entry's folder
    QByteArray fileName;    // as the multipart body names it ("zopple1.png")
    QByteArray contentType; // "image/png", "image/jpg", "application/octet-stream"
    QString key;            // the upload's Idempotency-Key
    bool sent = false;      // handed to the service at least once
    bool done = false;      // the service answered 201
};

struct OutboxEntry
{
    QString id; // the entry's folder name
    QDateTime created;

    // The account the send was made for (outbox::AccountTag of its user name): it waits
    // while another one (or none) is signed in.
    QString account;
    QString host;

    // The target, as the project list described it when the send was made.
    QString projectName;
    bool usePng = true;
    int jpegCompression = 50;
    bool isPersonal = false;

    QString subject;
    QString document;      // the item report, as it goes out
    QString itemKey;       // the item request's Idempotency-Key
    bool itemSent = false; // the item request went out at least once
    bool itemCreated = false;
    QString itemId;
    std::vector<OutboxUpload> uploads;

    // A request went out and heard no answer from a server not known to honour keys: sending
    // it again might file it twice, so only the user sends this entry again.
    bool waitsForUser = false;
    int lastResult = 0; // the service result code of the last attempt (0: none failed)

    // Whether nothing is left to do.
    bool Complete() const;
    QByteArray ToJson() const;
    // Null for a text that is not an entry of ours.
    static std::optional<OutboxEntry> FromJson(const QByteArray& json);
};

namespace outbox {

// A fresh idempotency key: 128 random bits from the system's CSPRNG, 32 lower-case hex digits.
QString NewKey();
// The name of the request header that carries it.
inline constexpr char kKeyHeader[] = "Idempotency-Key";

} // namespace outbox
