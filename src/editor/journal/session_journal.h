#pragma once

#include "editor/journal/session_format.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

class CNote;
class CPicture;
class CSessionStore;

// Keeps the open editor's session on disk as it is edited, so that neither closing the
// editor nor the program's end (a crash, a kill, a power cut) loses it. The GUI thread only
// copies the picture's state into bytes; a worker thread of its own encodes the image and
// writes the files. Writes that pile up while the disk is slow collapse into the newest
// state, which is all that matters.
class CSessionJournal : public QObject
{
    Q_OBJECT

public:
    explicit CSessionJournal(CSessionStore& store, QObject* parent = nullptr);
    // Writes what is still queued, then ends the worker.
    ~CSessionJournal() override;

    // A new capture: its image is stored once, then its state; older sessions beyond the
    // store's limits go. Returns the new session's id.
    QString Begin(const CPicture& picture, const QDateTime& captured);
    // Journals an existing session again (it was reopened).
    void Resume(const QString& id, const CPicture& picture);
    // After each settled edit: the picture's state replaces the session's last one. A note
    // open for typing is journaled with the text it shows.
    void Record(const CPicture& picture, const CNote* openNote = nullptr,
                const QString& openText = QString());
    // No more writes for the current session (the editor closed).
    void End();
    // Deletes every session but the one being journaled.
    void ClearOthers();

    QString Current() const { return m_strCurrent; }
    // Waits until everything queued so far is on the disk (the program's end, tests).
    void Flush();

signals:
    // A write failed; emitted on the worker thread (a queued connection brings it to the
    // GUI). The text says what went wrong.
    void WriteFailed(const QString& problem);

private:
    struct Task
    {
        enum class Kind
        {
            Image,
            Journal,
            Prune,
            Clear,
        } kind;
        QString id;
        QImage image;     // Image: shares the picture's pixels, never changed
        QByteArray bytes; // Journal
    };

    void Queue(Task task);
    void Run();
    void Do(const Task& task);

    CSessionStore& m_store;
    QString m_strCurrent;
    std::set<QString> m_begun; // every session begun by this program, on disk or not yet
    session_format::Header m_header;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Task> m_tasks;
    bool m_bBusy = false;
    bool m_bStopping = false;
    std::thread m_worker; // last: started once everything above exists
};
