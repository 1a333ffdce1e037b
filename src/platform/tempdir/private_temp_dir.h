#pragma once

#include <QString>
#include <string_view>

// A directory of the user's own for the image files that other programs (the mail client,
// the print service) read after we have written them. It is never a predictable name in a
// shared /tmp: it lives under the per-user runtime directory (or the cache directory when
// there is none), has mode 0700, and a file in it is never written through a link.
namespace tempdir {

// The directory, created when missing. An existing one must be a real directory (not a
// link) owned by this user; it is then made 0700. Empty, with `error` set, when that
// cannot be done.
QString PrivateTempDir(QString* error = nullptr);

// Writes `bytes` to `path`, replacing what the file held, without following a symbolic
// link in its last component; a new file gets mode 0600. False with `error` set on any
// failure (the reason as the system gives it).
bool WriteFileNoFollow(const QString& path, std::string_view bytes, QString* error = nullptr);

} // namespace tempdir
