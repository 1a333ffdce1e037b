#pragma once

#include <QByteArray>
#include <QString>

// Files written whole or reported as failed. Qt's file classes count a write that the disk
// cut short (a full disk, a file size limit) as done, and QSaveFile then commits the cut
// file; these check every byte. The files are private to their owner (mode 0600).
namespace whole_file {

enum class Flush
{
    ToDisk,
    No
};

// A new file at `path` (never one that exists) holding `bytes`, flushed to the disk unless
// it is a scratch copy that dies with the process (`Flush::No`).
bool WriteNew(const QString& path, const QByteArray& bytes, QString& problem,
              Flush flush = Flush::ToDisk);

// Puts `bytes` in place of the file at `path` (of the file a symbolic link there points
// to): a new file beside it, renamed over it once it is complete, so the old one stays as
// it was whenever this fails.
bool Replace(const QString& path, const QByteArray& bytes, QString& problem);

// Flushes a directory's entries (a file created or renamed in it) to the disk.
bool SyncDirectory(const QString& path, QString& problem);

// The directory at `path`, made with its parents when missing, and mode 0700. An existing
// one must be a real directory (not a link) owned by this user.
bool MakePrivateDirectory(const QString& path, QString& problem);

} // namespace whole_file
