/*
 * Keeps outbox entries as folders on disk, along with a list of hosts known to honour idempotency
 * keys. A leading dot marks a folder that is no entry: Add builds under such a name and renames it
 * to the id, Remove renames the other way before deleting, and Entries does not list hidden
 * folders. Save replaces just the description, so the encoded files stay as Add wrote them. Held
 * ids live in memory alone, so a sender calls Hold before a delivery and Release after it.
 */
#include "delivery/outbox/outbox_store.h"

#include "platform/profile/state_folder.h"
#include "platform/profile/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>

namespace {

const char kEntryFile[] = "entry.json";
const char kKeyedHosts[] = "keyed-hosts";
const char kNewPrefix[] = ".new-";
const char kGonePrefix[] = ".gone-";

// The outbox reports only whether a step worked: the reason is of no use to the sender.
bool SyncDirectory(const QString& path)
{
    QString problem;
    return whole_file::SyncDirectory(path, problem);
}

bool WriteNew(const QString& path, const QByteArray& bytes)
{
    QString problem;
    return whole_file::WriteNew(path, bytes, problem);
}

// Replaces the file at `path` as one step, its folder's entry flushed too.
bool ReplaceSynced(const QString& path, const QByteArray& bytes)
{
    QString problem;
    return whole_file::Replace(path, bytes, problem) &&
           whole_file::SyncDirectory(QFileInfo(path).absolutePath(), problem);
}

bool MakePrivateDirectory(const QString& path)
{
    QString problem;
    return whole_file::MakePrivateDirectory(path, problem);
}

} // namespace

COutboxStore::COutboxStore(QString directory, QObject* parent)
    : QObject(parent), m_dir(directory.isEmpty() ? DefaultDirectory() : std::move(directory))
{
}

void COutboxStore::SweepLeftovers()
{
    const QDir dir(m_dir);
    // QDir::Hidden is needed here, since entryList otherwise leaves out names with a leading dot,
    // and those are the ones sought.
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (name.startsWith(QLatin1String(kNewPrefix)) ||
            name.startsWith(QLatin1String(kGonePrefix))) {
            QDir(dir.filePath(name)).removeRecursively();
        }
    }
}

QString COutboxStore::DefaultDirectory()
{
    return ProgramStateFolder() + QStringLiteral("/outbox");
}

bool COutboxStore::EnsureDirectory() const
{
    // The program's state folder holds the pictures too: private, like the outbox itself.
    return MakePrivateDirectory(QFileInfo(m_dir).absolutePath()) && MakePrivateDirectory(m_dir);
}

QString COutboxStore::EntryDirectory(const QString& id) const
{
    return m_dir + u'/' + id;
}

bool COutboxStore::Add(OutboxEntry& entry, const std::vector<std::pair<QString, QByteArray>>& files)
{
    if (!EnsureDirectory()) {
        return false;
    }
    // UTC time to the millisecond plus 8 random hex digits, so that two entries made in the same
    // millisecond still get different folders.
    const QString id =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmsszzz-")) +
        outbox::NewKey().left(8);
    const QString building = m_dir + u'/' + QLatin1String(kNewPrefix) + id;
    const auto fail = [&] {
        QDir(building).removeRecursively();
        return false;
    };
    if (!MakePrivateDirectory(building)) {
        return fail();
    }
    entry.id = id;
    for (const auto& [name, bytes] : files) {
        if (!WriteNew(building + u'/' + name, bytes)) {
            return fail();
        }
    }
    // The order matters: the files and the description are written and the folder flushed before
    // the rename makes the entry visible, so Entries() cannot meet one whose files are still to
    // come. The last flush makes the rename itself durable.
    if (!WriteNew(building + u'/' + QLatin1String(kEntryFile), entry.ToJson()) ||
        !SyncDirectory(building) ||
        ::rename(QFile::encodeName(building).constData(),
                 QFile::encodeName(EntryDirectory(id)).constData()) != 0 ||
        !SyncDirectory(m_dir)) {
        return fail();
    }
    emit Changed();
    return true;
}

bool COutboxStore::Save(const OutboxEntry& entry)
{
    // An entry removed meanwhile has no folder, and the save then fails instead of bringing it
    // back.
    if (entry.id.isEmpty() || !QFileInfo(EntryDirectory(entry.id)).isDir()) {
        return false;
    }
    const bool ok =
        ReplaceSynced(EntryDirectory(entry.id) + u'/' + QLatin1String(kEntryFile), entry.ToJson());
    emit Changed();
    return ok;
}

bool COutboxStore::Remove(const QString& id)
{
    // An empty id would name the outbox folder itself, and a slash or leading dot could lead out
    // of it or to a half-made entry.
    if (id.isEmpty() || id.startsWith(u'.') || id.contains(u'/')) {
        return false;
    }
    const QString aside = m_dir + u'/' + QLatin1String(kGonePrefix) + id;
    if (::rename(QFile::encodeName(EntryDirectory(id)).constData(),
                 QFile::encodeName(aside).constData()) != 0) {
        return false;
    }
    // The entry is gone from the listing once renamed, so a deletion cut short leaves only a
    // hidden folder for SweepLeftovers().
    SyncDirectory(m_dir);
    QDir(aside).removeRecursively();
    emit Changed();
    return true;
}

std::optional<OutboxEntry> COutboxStore::Load(const QString& id) const
{
    if (id.isEmpty() || id.startsWith(u'.') || id.contains(u'/')) {
        return std::nullopt;
    }
    QFile file(EntryDirectory(id) + u'/' + QLatin1String(kEntryFile));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    std::optional<OutboxEntry> entry = OutboxEntry::FromJson(file.read(1 << 20));
    if (entry) {
        entry->id = id;
    }
    return entry;
}

// Each call reads and parses the folders afresh and returns copies, so a caller may remove entries
// while it walks the result.
std::vector<OutboxEntry> COutboxStore::Entries() const
{
    std::vector<OutboxEntry> entries;
    for (const QString& name : QDir(m_dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (std::optional<OutboxEntry> entry = Load(name)) {
            entries.push_back(std::move(*entry));
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const OutboxEntry& a, const OutboxEntry& b) {
                         return a.created != b.created ? a.created < b.created : a.id < b.id;
                     });
    return entries;
}

int COutboxStore::Count() const
{
    return static_cast<int>(Entries().size());
}

std::optional<QByteArray> COutboxStore::ReadFile(const QString& id, const QString& file) const
{
    if (file.contains(u'/') || file.startsWith(u'.')) {
        return std::nullopt;
    }
    QFile f(EntryDirectory(id) + u'/' + file);
    if (!f.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return f.readAll();
}

bool COutboxStore::HonoursKeys(const QString& host) const
{
    QFile file(m_dir + u'/' + QLatin1String(kKeyedHosts));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QList<QByteArray> hosts = file.readAll().split('\n');
    // Whole lines are compared, so a stored "host:8080" does not match "host:80".
    return hosts.contains(host.toUtf8());
}

void COutboxStore::NoteHonoursKeys(const QString& host)
{
    // The file holds one host per line, so a name with a line break would read back as two.
    if (host.isEmpty() || host.contains(u'\n') || HonoursKeys(host) || !EnsureDirectory()) {
        return;
    }
    const QString path = m_dir + u'/' + QLatin1String(kKeyedHosts);
    QByteArray hosts;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        hosts = file.readAll();
        file.close();
    }
    // A last line without its line break would otherwise run together with the new host.
    if (!hosts.isEmpty() && !hosts.endsWith('\n')) {
        hosts += '\n';
    }
    ReplaceSynced(path, hosts + host.toUtf8() + '\n');
}

bool COutboxStore::Hold(const QString& id)
{
    // False means another sender has the entry; that caller must not call Release, which would
    // free the other's hold.
    if (m_held.contains(id)) {
        return false;
    }
    m_held.insert(id);
    return true;
}

void COutboxStore::Release(const QString& id)
{
    m_held.remove(id);
}
