/*
 * Keeps each editing session as two files in one folder, an image and a journal that share an id
 * made from the capture time. Listing and pruning go by file names and modification times alone,
 * so calls share no state beyond the folder's path and what lies in it. Writes prepare the folder
 * first, then replace whole files. A session is listed only once its journal is there; Clear is
 * Prune with tighter limits.
 */
#include "editor/journal/session_store.h"

#include "editor/journal/session_format.h"
#include "editor/model/picture.h"
#include "platform/imagecodec/png_writer.h"
#include "platform/profile/state_folder.h"
#include "platform/profile/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTimeZone>
#include <algorithm>
#include <future>
#include <set>

namespace {

// Fixed-width fields from year down to millisecond make name order equal time order, which All
// relies on; no dot inside, so IdOf can cut at the first one.
const QString kIdFormat = QStringLiteral("yyyyMMdd-HHmmss-zzz");
const QString kJournalSuffix = QStringLiteral(".journal");
const QString kImageSuffix = QStringLiteral(".png");

// The id a file of the folder belongs to: the name up to its first dot.
QString IdOf(const QString& fileName)
{
    return fileName.section(QLatin1Char('.'), 0, 0);
}

} // namespace

CSessionStore::CSessionStore(QString directory)
    : m_directory(directory.isEmpty() ? DefaultDirectory() : std::move(directory))
{
}

QString CSessionStore::DefaultDirectory()
{
    return ProgramStateFolder() + QStringLiteral("/sessions");
}

bool CSessionStore::Prepare(QString* problem) const
{
    QString reason;
    if (!whole_file::MakePrivateDirectory(m_directory, reason)) {
        if (problem) {
            *problem = reason;
        }
        return false;
    }
    return true;
}

// Reserves nothing: until a file of the id exists, a second call with the same time returns the
// same id. UTC keeps the ids in order when local clocks change.
QString CSessionStore::NewId(const QDateTime& captured) const
{
    // Two captures within one millisecond (a test, a script) still get names of their own.
    QDateTime at = captured.toUTC();
    for (;;) {
        const QString id = at.toString(kIdFormat);
        // A session can have its image before its journal, so either file takes the id: with
        // millisecond 005 in use, 006 is tried next.
        if (!QFileInfo::exists(JournalPath(id)) && !QFileInfo::exists(ImagePath(id))) {
            return id;
        }
        at = at.addMSecs(1);
    }
}

QDateTime CSessionStore::CaptureTime(const QString& id)
{
    QDateTime at = QDateTime::fromString(id, kIdFormat);
    if (!at.isValid()) {
        return QDateTime();
    }
    // NewId wrote UTC digits, but fromString reads them as local time; this relabels the zone
    // instead of converting.
    at.setTimeZone(QTimeZone::utc());
    return at;
}

QString CSessionStore::ImagePath(const QString& id) const
{
    return m_directory + QLatin1Char('/') + id + kImageSuffix;
}

QString CSessionStore::JournalPath(const QString& id) const
{
    return m_directory + QLatin1Char('/') + id + kJournalSuffix;
}

std::vector<CSessionStore::Entry> CSessionStore::List(const QDateTime& now) const
{
    std::vector<Entry> kept;
    const QDateTime oldest = now.addDays(-kMaxAgeDays);
    for (Entry& entry : All()) {
        if (int(kept.size()) >= kKept) {
            break;
        }
        // Age counts from the last write, not the capture: a session captured ten days ago but
        // written yesterday stays. One skipped here uses up none of the kKept places.
        if (QFileInfo(JournalPath(entry.id)).lastModified() >= oldest) {
            kept.push_back(std::move(entry));
        }
    }
    return kept;
}

std::vector<CSessionStore::Entry> CSessionStore::All() const
{
    std::vector<Entry> entries;
    const QStringList names = QDir(m_directory)
                                  .entryList({QLatin1Char('*') + kJournalSuffix}, QDir::Files,
                                             QDir::Name | QDir::Reversed);
    for (const QString& name : names) {
        const QString id = name.chopped(kJournalSuffix.size());
        const QDateTime captured = CaptureTime(id);
        if (captured.isValid()) {
            entries.push_back(Entry{id, captured.toLocalTime()});
        }
    }
    return entries;
}

void CSessionStore::Remove(const QString& id) const
{
    // Journal first: if the program ends between the two, what remains is an unlisted image that
    // the next Prune sweeps up, not a listed session without its picture.
    QFile::remove(JournalPath(id));
    QFile::remove(ImagePath(id));
}

void CSessionStore::Prune(const QDateTime& now, int keep, const QString& current) const
{
    const QDateTime oldest = now.addDays(-kMaxAgeDays);
    std::set<QString> kept;
    // The current session takes one of the `keep` places even before its journal exists: with keep
    // 10, at most nine others stay.
    int count = current.isEmpty() ? 0 : 1;
    if (!current.isEmpty()) {
        kept.insert(current);
    }
    for (const Entry& entry : All()) {
        if (entry.id == current) {
            continue;
        }
        const QDateTime written = QFileInfo(JournalPath(entry.id)).lastModified();
        if (count >= keep || written < oldest) {
            Remove(entry.id);
            continue;
        }
        kept.insert(entry.id);
        ++count;
    }
    // An image whose journal never came (the program ended in between) and the half-written
    // copies of an interrupted replace belong to no session.
    const QStringList names = QDir(m_directory).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const bool own = name.endsWith(kJournalSuffix) || name.endsWith(kImageSuffix);
        // A file needs both a known suffix and a kept id to survive. The current session's image
        // thus stays while its journal is still to come, and a journal whose name is no capture
        // time goes.
        if (!own || kept.count(IdOf(name)) == 0) {
            QFile::remove(m_directory + QLatin1Char('/') + name);
        }
    }
}

void CSessionStore::Clear(const QString& current) const
{
    // With a current session, its own place already fills the limit of 1; without one, the limit
    // of 0 is reached at once. Either way all others go.
    Prune(QDateTime::currentDateTimeUtc(), current.isEmpty() ? 0 : 1, current);
}

bool CSessionStore::WriteImage(const QString& id, const QImage& image, QString& problem) const
{
    // Lossless, and quick: the writer's defaults were chosen for screenshots. Two bands at
    // most: the editor is in use meanwhile.
    imagecodec::PngOptions options;
    options.threads = std::min(2, imagecodec::UsableCores());
    std::string png;
    if (!imagecodec::WritePng(image, png, options)) {
        problem = QStringLiteral("the picture could not be encoded");
        return false;
    }
    // Each step runs only if the one before succeeded, so `problem` tells of the first failure.
    // Syncing the folder makes the rename itself outlast a power cut.
    return Prepare(&problem) &&
           whole_file::Replace(ImagePath(id), QByteArray::fromStdString(png), problem) &&
           whole_file::SyncDirectory(m_directory, problem);
}

bool CSessionStore::WriteJournal(const QString& id, const QByteArray& bytes, QString& problem) const
{
    return Prepare(&problem) && whole_file::Replace(JournalPath(id), bytes, problem) &&
           whole_file::SyncDirectory(m_directory, problem);
}

CSessionStore::Opened CSessionStore::Open(const QString& id,
                                          const std::function<void(CPicture&)>& whileLoading) const
{
    Opened opened;
    opened.captured = CaptureTime(id).toLocalTime();
    QFile journal(JournalPath(id));
    if (!journal.open(QIODevice::ReadOnly)) {
        opened.problem =
            QStringLiteral("its journal cannot be read (%1)").arg(journal.errorString());
        return opened;
    }
    const QByteArray bytes = journal.readAll();
    journal.close();

    // The image takes the longest to read: it decodes while the markups are read and drawn.
    const QString imagePath = ImagePath(id);
    std::future<QImage> image = std::async(std::launch::async, [imagePath] {
        QImageReader reader(imagePath, "png");
        return reader.read();
    });

    auto picture = std::make_unique<CPicture>();
    const session_format::Decoded decoded = session_format::Decode(bytes, *picture);
    if (!decoded.ok) {
        image.wait();
        opened.problem = decoded.problem;
        return opened;
    }
    // Runs on the caller's thread, before the image is known to be good. If that fails, the
    // picture is destroyed on return, so the callback must not keep the reference.
    if (whileLoading) {
        whileLoading(*picture);
    }
    QImage loaded = image.get();
    if (loaded.isNull() || loaded.size() != picture->m_rcImage.size()) {
        opened.problem = loaded.isNull() ? QStringLiteral("its picture is missing or damaged")
                                         : QStringLiteral("its picture has the wrong size");
        return opened;
    }
    picture->m_pBitmap = std::make_unique<QImage>(std::move(loaded));
    opened.picture = std::move(picture);
    // A partly decoded journal still yields a picture, with `problem` set as well; a null picture,
    // not a filled `problem`, marks failure.
    opened.complete = decoded.complete;
    if (!decoded.complete) {
        opened.problem = decoded.problem;
    }
    return opened;
}
