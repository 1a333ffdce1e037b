/*
 * Keeps file contents on disk under random names, each with an optional thumbnail beside it. New
 * content is written and flushed in tmp, then renamed into files, so a name there stands for a
 * complete file. Store does this for bytes already in memory; Begin hands out a FileWriter that
 * takes them piece by piece until Commit. PathOf decides which names are accepted, and the other
 * methods lean on it. Cleanup is separate: Prepare empties tmp, RemoveUnrecorded drops files its
 * caller does not know, and RemoveOrphanThumbnails clears leftover thumbnails.
 */
#include "storage/file_store.h"

#include "http/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qs {

namespace {

// The suffix makes a name that PathOf refuses, so a thumbnail is never taken for a stored file,
// although both lie in one folder.
constexpr const char* kThumbSuffix = ".thumb.jpg";
constexpr const char* kPartSuffix = ".part";

// Sixteen random bytes give the 32 hex digits that PathOf asks for. The result is empty when no
// random bytes are to be had.
std::string RandomName()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        return {};
    }
    return Hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

bool MakeDir(const std::string& path)
{
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// A rename is sure to survive a power loss only once the folder holding the name is flushed as
// well as the file.
bool SyncDir(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may take less than it was given: if 4096 of 10000 bytes go out, the loop goes on
        // with the remaining 5904.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

std::string Sha256Hex(std::string_view bytes)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &size, EVP_sha256(), nullptr);
    return Hex(std::string_view(reinterpret_cast<const char*>(md), size));
}

bool FileStore::MakeDirectories(std::string& error)
{
    // The parent comes first, as mkdir makes a single level. The chain stops at the first failure,
    // so errno still belongs to it.
    if (!MakeDir(m_dir) || !MakeDir(m_dir + "/files") || !MakeDir(m_dir + "/tmp")) {
        error = "cannot create " + m_dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool FileStore::Prepare(std::string& error)
{
    if (!MakeDirectories(error)) {
        return false;
    }
    // Whatever lies in tmp was never renamed, so it is an unfinished upload. This must not run
    // while a writer is active: its file would vanish and its rename fail.
    if (DIR* dir = opendir((m_dir + "/tmp").c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                unlink((m_dir + "/tmp/" + entry->d_name).c_str());
            }
        }
        closedir(dir);
    }
    return true;
}

int FileStore::RemoveUnrecorded(const std::function<bool(const std::string&)>& recorded,
                                int graceSeconds)
{
    // Names are gathered before any file is deleted, because changing a folder while reading it
    // can disturb the listing.
    std::vector<std::string> names;
    if (DIR* dir = opendir((m_dir + "/files").c_str())) {
        while (const dirent* entry = readdir(dir)) {
            names.emplace_back(entry->d_name);
        }
        closedir(dir);
    }
    // A fresh file may be committed but not yet recorded, so it is spared. At time 10000 with a
    // grace of 3600, `before` is 6400 and a file modified at 6401 stays.
    const std::time_t before = std::time(nullptr) - graceSeconds;
    int removed = 0;
    for (const std::string& name : names) {
        const std::string path = PathOf(name);
        struct stat st = {};
        // PathOf turns away ".", ".." and thumbnails. `recorded` is asked last, and only about
        // files old enough to go.
        if (path.empty() || stat(path.c_str(), &st) != 0 || st.st_mtime > before ||
            recorded(name)) {
            continue;
        }
        if (unlink(path.c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

std::string FileStore::Store(std::string_view bytes, std::string& sha256)
{
    const std::string name = RandomName();
    if (name.empty()) {
        return {};
    }
    const std::string temp = m_dir + "/tmp/" + name;
    const std::string final = m_dir + "/files/" + name;
    // O_EXCL makes a name already in use fail here instead of overwriting another upload.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return {};
    }
    // The content is flushed before the rename, so a crash cannot leave the final name on a file
    // whose bytes never reached the disk.
    bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
    // close stands on the left so that it runs even after a failed write.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), final.c_str()) == 0 && SyncDir(m_dir + "/files");
    // Depending on the step that failed, the file has either name; removing the one that does not
    // exist does nothing.
    if (!ok) {
        unlink(temp.c_str());
        unlink(final.c_str());
        return {};
    }
    sha256 = Sha256Hex(bytes);
    return name;
}

std::string FileStore::PathOf(const std::string& storedName) const
{
    // Exactly 32 lowercase hex digits leave no room for a slash or a dot, so a name cannot lead
    // out of the files folder.
    const bool ours =
        storedName.size() == 32 && std::all_of(storedName.begin(), storedName.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        });
    return ours ? m_dir + "/files/" + storedName : std::string();
}

std::unique_ptr<FileWriter> FileStore::Begin()
{
    const std::string name = RandomName();
    if (name.empty()) {
        return nullptr;
    }
    const std::string temp = m_dir + "/tmp/" + name;
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    // The writer now owns the descriptor and the temporary file, and removes the latter unless
    // Commit is reached.
    return std::unique_ptr<FileWriter>(new FileWriter(m_dir, name, fd));
}

FileWriter::FileWriter(std::string dir, std::string name, int fd)
    : m_dir(std::move(dir)), m_name(std::move(name)), m_fd(fd), m_hash(EVP_MD_CTX_new())
{
    // A failed hash setup is not reported here; it makes each Write return false and Commit return
    // an empty name.
    m_failed = !m_hash || EVP_DigestInit_ex(m_hash, EVP_sha256(), nullptr) != 1;
}

FileWriter::~FileWriter()
{
    // An open descriptor means the upload was abandoned before Commit took it over.
    if (m_fd >= 0) {
        close(m_fd);
        unlink((m_dir + "/tmp/" + m_name).c_str());
    }
    EVP_MD_CTX_free(m_hash);
}

bool FileWriter::Write(std::string_view bytes)
{
    // Failure sticks: after one bad step nothing more is written or hashed, so a file with a gap
    // cannot be committed.
    m_failed = m_failed || m_fd < 0 || !WriteAll(m_fd, bytes) ||
               EVP_DigestUpdate(m_hash, bytes.data(), bytes.size()) != 1;
    m_size += bytes.size();
    return !m_failed;
}

std::string FileWriter::Commit(std::string& sha256)
{
    if (m_failed || m_fd < 0) {
        return {};
    }
    const std::string temp = m_dir + "/tmp/" + m_name;
    const std::string final = m_dir + "/files/" + m_name;
    bool ok = fsync(m_fd) == 0;
    ok = close(m_fd) == 0 && ok;
    // From here the destructor leaves the file alone, and a second Commit returns an empty name.
    m_fd = -1;
    ok = ok && rename(temp.c_str(), final.c_str()) == 0 && SyncDir(m_dir + "/files");
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    ok = ok && EVP_DigestFinal_ex(m_hash, md, &size) == 1;
    if (!ok) {
        unlink(temp.c_str());
        unlink(final.c_str());
        return {};
    }
    static const char digits[] = "0123456789abcdef";
    sha256.clear();
    for (unsigned int i = 0; i < size; ++i) {
        // The high four bits come first: 0xa7 gives "a", then "7".
        sha256 += digits[md[i] >> 4];
        sha256 += digits[md[i] & 15];
    }
    return m_name;
}

void FileStore::Remove(const std::string& storedName)
{
    const std::string path = PathOf(storedName);
    if (!path.empty()) {
        // The thumbnail goes first, so stopping between the two leaves no thumbnail without its
        // source.
        unlink((path + kThumbSuffix).c_str());
        unlink(path.c_str());
    }
}

std::string FileStore::ThumbnailPathOf(const std::string& storedName) const
{
    const std::string path = PathOf(storedName);
    return path.empty() ? path : path + kThumbSuffix;
}

bool FileStore::PutThumbnail(const std::string& storedName, std::string_view jpeg)
{
    const std::string final = ThumbnailPathOf(storedName);
    // The stored file may have been removed while its thumbnail was being made; writing it then
    // would leave an orphan.
    if (final.empty() || access(PathOf(storedName).c_str(), F_OK) != 0) {
        return false;
    }
    const std::string temp = final + kPartSuffix;
    // The temporary name is fixed for each file, so a leftover from an interrupted run is
    // truncated and reused.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // A thumbnail can be made again: no flush to disk.
    bool ok = WriteAll(fd, jpeg);
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), final.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
    }
    return ok;
}

int FileStore::RemoveOrphanThumbnails()
{
    const std::string directory = m_dir + "/files";
    const std::string suffix = kThumbSuffix;
    const std::string part = suffix + kPartSuffix;
    const auto endsWith = [](const std::string& name, const std::string& end) {
        return name.size() > end.size() &&
               name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    std::vector<std::string> doomed;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // Partial thumbnails go even when their source exists, so no PutThumbnail should be
            // under way.
            if (endsWith(name, part)) {
                doomed.push_back(name);
            } else if (endsWith(name, suffix)) {
                // A 42-character name less the 10 of ".thumb.jpg" gives the 32-character stored
                // name.
                const std::string source = name.substr(0, name.size() - suffix.size());
                if (access((directory + "/" + source).c_str(), F_OK) != 0) {
                    doomed.push_back(name);
                }
            }
        }
        closedir(dir);
    }
    int removed = 0;
    for (const std::string& name : doomed) {
        removed += unlink((directory + "/" + name).c_str()) == 0 ? 1 : 0;
    }
    return removed;
}

} // namespace qs
