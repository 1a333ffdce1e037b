#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class CPicture;

// The folder of recent editing sessions ($XDG_STATE_HOME/quorvel/sessions, mode 0700): per
// session its captured image ("<id>.png", written once) and its journal ("<id>.journal",
// replaced whole after each edit). A session's id is its capture time, so the names sort
// from the oldest to the newest. Only the last kKept sessions are kept, and none older than
// kMaxAgeDays since it was last written.
class CSessionStore
{
public:
    static constexpr int kKept = 10;
    static constexpr int kMaxAgeDays = 7;

    // `directory` empty: the user's own folder.
    explicit CSessionStore(QString directory = QString());

    static QString DefaultDirectory();
    const QString& Directory() const { return m_directory; }
    // Creates the folder when missing and makes it private; false with `problem` set when it
    // cannot be used.
    bool Prepare(QString* problem = nullptr) const;

    // The id of a new session captured at `captured` (unique within the folder).
    QString NewId(const QDateTime& captured) const;
    // The capture time a session's id stands for (invalid for a name not made by NewId).
    static QDateTime CaptureTime(const QString& id);

    struct Entry
    {
        QString id;
        QDateTime captured; // local time, for showing
    };
    // The sessions kept: those whose journal exists, written within kMaxAgeDays before
    // `now`, the newest kKept of them, newest first. (The files of the others go with the
    // next Prune.)
    std::vector<Entry> List(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    // Deletes sessions not written for kMaxAgeDays before `now`, all but the newest `keep`,
    // and what an interrupted write left behind; `current` (the session being written) is
    // never deleted.
    void Prune(const QDateTime& now, int keep = kKept, const QString& current = QString()) const;
    // Deletes every session but `current`.
    void Clear(const QString& current = QString()) const;

    // Durable writes (flushed to the disk, then renamed into place): the image once, the
    // journal after each edit. Both run on the journal's worker thread.
    bool WriteImage(const QString& id, const QImage& image, QString& problem) const;
    bool WriteJournal(const QString& id, const QByteArray& bytes, QString& problem) const;

    struct Opened
    {
        std::unique_ptr<CPicture> picture; // null when nothing could be opened
        bool complete = false;             // false: only part of it (see problem)
        QString problem;                   // for the user: what was wrong
        QDateTime captured;
    };
    // Opens a session: the picture as it was last journaled, with its image. The image is
    // decoded on a thread of its own while `whileLoading` (if any) gets the picture with
    // its markups but still without its image (the canvas renders them meanwhile).
    Opened Open(const QString& id,
                const std::function<void(CPicture&)>& whileLoading = nullptr) const;

    QString ImagePath(const QString& id) const;
    QString JournalPath(const QString& id) const;

private:
    // Every session whose journal exists, newest first.
    std::vector<Entry> All() const;
    void Remove(const QString& id) const;

    QString m_directory;
};
