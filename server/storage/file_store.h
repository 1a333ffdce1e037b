#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace qs {

// A file stored piece by piece as it arrives (an upload): written under a temporary name
// until Commit flushes it and moves it into place, and removed unless committed.
class FileWriter
{
public:
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    bool Write(std::string_view bytes);
    // The stored name (empty on failure) and the SHA-256 in hex of all that was written.
    std::string Commit(std::string& sha256);
    std::uint64_t Size() const { return m_size; }

private:
    friend class FileStore;
    FileWriter(std::string dir, std::string name, int fd);
    std::string m_dir;
    std::string m_name;
    int m_fd = -1;
    bool m_failed = false;
    std::uint64_t m_size = 0;
    evp_md_ctx_st* m_hash = nullptr;
};

// The bytes of screenshots and attachments, one file each in the data directory under a
// random name of our own: a name a client sends is never part of a path. A file is
// written under a temporary name, flushed to disk, renamed into place and its directory
// flushed, so after a crash a stored name either names the whole file or nothing.
class FileStore
{
public:
    explicit FileStore(std::string directory) : m_dir(std::move(directory)) {}

    // Creates the directories and removes temporary files left by an earlier crash.
    bool Prepare(std::string& error);
    // Creates the directories only (another process may be writing into them).
    bool MakeDirectories(std::string& error);
    // Removes stored files that `recorded` does not know, which a crash between a file's
    // write and its row leaves behind; files younger than `graceSeconds` are kept, as
    // their row may be on its way. The number removed.
    int RemoveUnrecorded(const std::function<bool(const std::string&)>& recorded,
                         int graceSeconds = 600);
    // Stores `bytes`; the new stored name (empty on failure) and its SHA-256 in hex.
    std::string Store(std::string_view bytes, std::string& sha256);
    // A file to write piece by piece; null when no temporary file can be made.
    std::unique_ptr<FileWriter> Begin();
    // The path of a stored name; empty when the name is not one of ours.
    std::string PathOf(const std::string& storedName) const;
    // Removes a stored file together with its thumbnail.
    void Remove(const std::string& storedName);

    // A stored screenshot's thumbnail, kept beside it; empty when the name is not ours.
    std::string ThumbnailPathOf(const std::string& storedName) const;
    // Writes it under another name and renames it, so that a page never sends half a file.
    bool PutThumbnail(const std::string& storedName, std::string_view jpeg);
    // Removes thumbnails whose stored file is gone (a crash between the two removals) and
    // half-written ones; the number removed.
    int RemoveOrphanThumbnails();

private:
    std::string m_dir;
};

std::string Sha256Hex(std::string_view bytes);

} // namespace qs
