#pragma once

#include "delivery/outbox/outbox_entry.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

// The outbox on disk: one folder per entry under a private directory (0700), each holding
// the entry's description ("entry.json") and the encoded files it uploads. Every write is
// made durable before it counts: files are written under a temporary name, fsync'd and
// renamed into place, and the folder is fsync'd after the rename, so a crash or a power cut
// leaves either the old state or the new one, never half of either. A new entry appears
// whole (its folder is renamed into place last) and goes whole (renamed aside, then removed).
class COutboxStore : public QObject
{
    Q_OBJECT

public:
    // `directory` empty: DefaultDirectory().
    explicit COutboxStore(QString directory = QString(), QObject* parent = nullptr);

    // $XDG_STATE_HOME/quorvel/outbox, ~/.local/state/quorvel/outbox without it.
    static QString DefaultDirectory();
    // Removes what a crash left half made or half removed, which is no entry. Only the one
    // process that delivers the outbox may call it (another might be writing an entry).
    void SweepLeftovers();
    QString Directory() const { return m_dir; }

    // Stores a new entry with its files (names of the entry's folder, and their bytes) and
    // gives it its id. False when it could not be written; nothing is left behind then.
    bool Add(OutboxEntry& entry, const std::vector<std::pair<QString, QByteArray>>& files);
    // Writes the entry's new state over its old one.
    bool Save(const OutboxEntry& entry);
    bool Remove(const QString& id);

    // The entries, oldest first; unreadable folders are skipped.
    std::vector<OutboxEntry> Entries() const;
    std::optional<OutboxEntry> Load(const QString& id) const;
    int Count() const;
    // A file of an entry; null when it cannot be read.
    std::optional<QByteArray> ReadFile(const QString& id, const QString& file) const;
    QString EntryDirectory(const QString& id) const;

    // Whether `host` has ever shown that it honours idempotency keys (it echoed one back).
    bool HonoursKeys(const QString& host) const;
    void NoteHonoursKeys(const QString& host);

    // Entries being delivered right now (in this process): nobody else starts on them.
    bool Hold(const QString& id);
    void Release(const QString& id);
    bool IsHeld(const QString& id) const { return m_held.contains(id); }

signals:
    // An entry came, went or changed.
    void Changed();

private:
    bool EnsureDirectory() const;

    QString m_dir;
    QSet<QString> m_held;
};
