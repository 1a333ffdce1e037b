/*
 * Converts an outbox entry to JSON text and back, judges whether it is finished, and makes the
 * idempotency keys it carries. ToJson and FromJson must agree on the member names, and the text
 * leaves out the entry's id, which COutboxStore::Load fills in from the folder name. FromJson
 * checks keys and file names before it hands out an entry, so a text that fails gives no entry
 * rather than a partly filled one.
 */
#include "delivery/outbox/outbox_entry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <algorithm>
#include <array>

namespace {

// FromJson refuses any other number, and a text without one reads as 0 and is refused too, so
// raising this makes entries already on disk unreadable.
constexpr int kFormat = 1;

// Matches what outbox::NewKey makes; upper-case digits fail.
bool IsKey(const QString& key)
{
    return key.size() == 32 && std::all_of(key.begin(), key.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

// A file of the entry's own folder: a plain name, never a path that leads elsewhere.
bool IsPlainFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/') && name != u"." && name != u"..";
}

} // namespace

bool OutboxEntry::Complete() const
{
    // all_of is true for an empty list, so an entry without uploads is complete once its item is
    // created.
    return itemCreated && std::all_of(uploads.begin(), uploads.end(),
                                      [](const OutboxUpload& u) { return u.done; });
}

QByteArray OutboxEntry::ToJson() const
{
    QJsonArray list;
    for (const OutboxUpload& u : uploads) {
        list.append(QJsonObject{{"file", u.file},
                                {"fileName", QString::fromUtf8(u.fileName)},
                                {"contentType", QString::fromLatin1(u.contentType)},
                                {"key", u.key},
                                {"sent", u.sent},
                                {"done", u.done}});
    }
    const QJsonObject root{
        {"format", kFormat},
        {"created", created.toUTC().toString(Qt::ISODateWithMs)},
        {"account", account},
        {"host", host},
        {"project", QJsonObject{{"name", projectName},
                                {"usePng", usePng},
                                {"jpegCompression", jpegCompression},
                                {"isPersonal", isPersonal}}},
        {"subject", subject},
        {"document", document},
        {"itemKey", itemKey},
        {"itemSent", itemSent},
        {"itemCreated", itemCreated},
        {"itemId", itemId},
        {"uploads", list},
        {"waitsForUser", waitsForUser},
        {"lastResult", lastResult},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<OutboxEntry> OutboxEntry::FromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    if (root.value("format").toInt() != kFormat) {
        return std::nullopt;
    }
    OutboxEntry e;
    e.created = QDateTime::fromString(root.value("created").toString(), Qt::ISODateWithMs);
    e.account = root.value("account").toString();
    e.host = root.value("host").toString();
    const QJsonObject project = root.value("project").toObject();
    e.projectName = project.value("name").toString();
    // This and the compression fall back to the same values as the defaults in OutboxEntry.
    e.usePng = project.value("usePng").toBool(true);
    e.jpegCompression = project.value("jpegCompression").toInt(50);
    e.isPersonal = project.value("isPersonal").toBool();
    e.subject = root.value("subject").toString();
    e.document = root.value("document").toString();
    e.itemKey = root.value("itemKey").toString();
    e.itemSent = root.value("itemSent").toBool();
    e.itemCreated = root.value("itemCreated").toBool();
    e.itemId = root.value("itemId").toString();
    e.waitsForUser = root.value("waitsForUser").toBool();
    e.lastResult = root.value("lastResult").toInt();
    // These three are required; the account, host and subject may be empty, and a missing itemSent
    // or itemCreated reads as false.
    if (!IsKey(e.itemKey) || e.projectName.isEmpty() || e.document.isEmpty()) {
        return std::nullopt;
    }
    for (const QJsonValue& value : root.value("uploads").toArray()) {
        const QJsonObject o = value.toObject();
        OutboxUpload u;
        u.file = o.value("file").toString();
        u.fileName = o.value("fileName").toString().toUtf8();
        u.contentType = o.value("contentType").toString().toLatin1();
        u.key = o.value("key").toString();
        u.sent = o.value("sent").toBool();
        u.done = o.value("done").toBool();
        // One bad upload rejects the whole entry: dropping just that one could let Complete()
        // report true with a file unsent.
        if (!IsPlainFileName(u.file) || !IsKey(u.key)) {
            return std::nullopt;
        }
        e.uploads.push_back(std::move(u));
    }
    return e;
}

namespace outbox {

QString NewKey()
{
    // Four 32-bit words are 16 bytes, and toHex writes two lower-case digits for each, which gives
    // the 32 that IsKey demands.
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words).toHex());
}

} // namespace outbox
