#pragma once

#include <QString>
#include <array>
#include <cstdint>

// The file version that our build writes into an executable: an ELF note named "Quorvel"
// of type 1 whose content is the four 16-bit parts of the version, most significant first
// (see version_note.h). It takes the place of a Windows version resource.
namespace file_version {

inline constexpr char kNoteName[] = "Quorvel";
inline constexpr std::uint32_t kNoteType = 1;

using Parts = std::array<std::uint16_t, 4>;

// Reads the version note of the ELF file at `path`. False when the file cannot be read, is
// not ELF, or carries no such note.
bool Read(const QString& path, Parts& parts);

} // namespace file_version
