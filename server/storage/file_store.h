#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qs {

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
    // Removes stored files that `recorded` does not know, which a crash between a file's
    // write and its row leaves behind; files younger than `graceSeconds` are kept, as
    // their row may be on its way. The number removed.
    int RemoveUnrecorded(const std::function<bool(const std::string&)>& recorded,
                         int graceSeconds = 600);
    // Stores `bytes`; the new stored name (empty on failure) and its SHA-256 in hex.
    std::string Store(std::string_view bytes, std::string& sha256);
    // The path of a stored name; empty when the name is not one of ours.
    std::string PathOf(const std::string& storedName) const;
    void Remove(const std::string& storedName);

private:
    std::string m_dir;
};

std::string Sha256Hex(std::string_view bytes);

} // namespace qs
