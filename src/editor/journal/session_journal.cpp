/*
 * Keeps the current session's files up to date without making the editor wait for the disk. The
 * public calls turn each change into a Task holding the session's id and data, and a single worker
 * thread carries the tasks out in order through the store. The mutex guards the queue and the busy
 * and stopping flags; the current id, the header and the set of begun ids are used without it, so
 * the public calls belong on one thread.
 */
#include "editor/journal/session_journal.h"

#include "editor/journal/session_store.h"
#include "editor/model/picture.h"

// The worker starts in the initialiser list, so the mutex, conditions, queue and flags it uses
// must be declared before m_worker.
CSessionJournal::CSessionJournal(CSessionStore& store, QObject* parent)
    : QObject(parent), m_store(store), m_worker([this] { Run(); })
{
    // Sessions that outlived their week while the program was not running go now.
    Queue(Task{Task::Kind::Prune, QString(), {}, {}});
}

// Waits until every queued task has been carried out, since Run leaves only when the queue is
// empty. The flag is set under the lock so that the worker cannot miss it between testing its
// condition and going to sleep.
CSessionJournal::~CSessionJournal()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

QString CSessionJournal::Begin(const CPicture& picture, const QDateTime& captured)
{
    // The store only knows the sessions on disk; one begun here may still wait in the
    // queue, and a capture within the same millisecond must not take its name.
    QDateTime at = captured;
    QString id = m_store.NewId(at);
    // An empty id ends the search, and Record then does nothing.
    while (!id.isEmpty() && m_begun.count(id) > 0) {
        at = at.addMSecs(1);
        id = m_store.NewId(at);
    }
    m_begun.insert(id);
    m_strCurrent = id;
    m_header = session_format::Header();
    m_header.capturedMs = captured.toMSecsSinceEpoch();
    m_header.width = picture.Width();
    m_header.height = picture.Height();
    m_header.process = picture.GetProcessName();
    if (picture.m_pBitmap) {
        Queue(Task{Task::Kind::Image, m_strCurrent, *picture.m_pBitmap, {}});
    }
    Record(picture);
    Queue(Task{Task::Kind::Prune, m_strCurrent, {}, {}});
    return m_strCurrent;
}

// Queues nothing itself; the journal is written again at the next Record. The capture time comes
// from the id.
void CSessionJournal::Resume(const QString& id, const CPicture& picture)
{
    m_strCurrent = id;
    m_header = session_format::Header();
    m_header.capturedMs = CSessionStore::CaptureTime(id).toMSecsSinceEpoch();
    m_header.width = picture.Width();
    m_header.height = picture.Height();
    m_header.process = picture.GetProcessName();
}

void CSessionJournal::Record(const CPicture& picture, const CNote* openNote,
                             const QString& openText)
{
    if (m_strCurrent.isEmpty()) {
        return;
    }
    // The picture is encoded on the calling thread, so the worker never reads it while it is being
    // edited.
    m_header.savedMs = QDateTime::currentMSecsSinceEpoch();
    Queue(Task{Task::Kind::Journal,
               m_strCurrent,
               {},
               session_format::Encode(picture, m_header, openNote, openText)});
}

void CSessionJournal::End()
{
    // Tasks already waiting carry their own id and are still written.
    m_strCurrent.clear();
}

void CSessionJournal::ClearOthers()
{
    Queue(Task{Task::Kind::Clear, m_strCurrent, {}, {}});
}

void CSessionJournal::Flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty queue is not enough, because Run removes a task before doing it. Calling this from
    // the worker, as in a slot run directly by WriteFailed, would wait forever.
    m_idle.wait(lock, [this] { return m_tasks.empty() && !m_bBusy; });
}

void CSessionJournal::Queue(Task task)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // A newer state of a session makes a waiting older one pointless.
        if (task.kind == Task::Kind::Journal) {
            // The new bytes take the old task's place in the queue: Image, Journal, Prune stays in
            // that order. A journal being written has already left the queue, so its successor is
            // queued behind it.
            for (Task& waiting : m_tasks) {
                if (waiting.kind == Task::Kind::Journal && waiting.id == task.id) {
                    waiting.bytes = std::move(task.bytes);
                    return;
                }
            }
        }
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void CSessionJournal::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_bStopping || !m_tasks.empty(); });
        if (m_tasks.empty()) {
            return; // stopping, and everything is written
        }
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_bBusy = true;
        // The lock is released during the disk work so that Queue does not block the editor.
        lock.unlock();
        Do(task);
        lock.lock();
        m_bBusy = false;
        if (m_tasks.empty()) {
            m_idle.notify_all();
        }
    }
}

void CSessionJournal::Do(const Task& task)
{
    QString problem;
    bool ok = true;
    switch (task.kind) {
    case Task::Kind::Image:
        ok = m_store.WriteImage(task.id, task.image, problem);
        break;
    case Task::Kind::Journal:
        ok = m_store.WriteJournal(task.id, task.bytes, problem);
        break;
    case Task::Kind::Prune:
        m_store.Prune(QDateTime::currentDateTimeUtc(), CSessionStore::kKept, task.id);
        break;
    case Task::Kind::Clear:
        m_store.Clear(task.id);
        break;
    }
    if (!ok) {
        // Emitted on the worker thread, so a receiver connected directly runs there too.
        emit WriteFailed(problem);
    }
}
