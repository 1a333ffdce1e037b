/*
 * Reads a four-part version out of an ELF file of either word size and byte order. The whole file
 * is loaded, its section headers are walked, and each note section is searched until one holds the
 * wanted note. The parts are written only when that note is found, so they keep their old values
 * on failure.
 */
#include "platform/version/file_version.h"

#include <QFile>
#include <cstring>
#include <elf.h>

namespace file_version {

namespace {

// Reads integers of the file's own byte order out of a buffer, refusing reads past its end.
class Reader
{
public:
    Reader(const QByteArray& bytes, bool bigEndian) : m_bytes(bytes), m_bBig(bigEndian) {}

    bool Has(quint64 offset, quint64 size) const
    {
        // Subtracting avoids a sum that could wrap: in a 100-byte file, offset 90 leaves 10, and
        // any larger size is refused.
        return offset <= static_cast<quint64>(m_bytes.size()) &&
               size <= static_cast<quint64>(m_bytes.size()) - offset;
    }
    // Leaves the range check to the caller, who must have asked Has for these bytes first.
    quint64 Get(quint64 offset, int size) const
    {
        quint64 value = 0;
        for (int i = 0; i < size; ++i) {
            // Takes the most significant byte first: for little-endian bytes 34 12 it reads 12,
            // then 34, and gives 0x1234.
            const auto byte = static_cast<quint8>(m_bytes[static_cast<qsizetype>(
                offset + static_cast<quint64>(m_bBig ? i : size - 1 - i))]);
            value = (value << 8) | byte;
        }
        return value;
    }
    const char* Data(quint64 offset) const
    {
        return m_bytes.constData() + static_cast<qsizetype>(offset);
    }

private:
    // Only a reference, so the buffer must outlive the reader.
    const QByteArray& m_bytes;
    bool m_bBig;
};

quint64 Align4(quint64 n)
{
    // Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
    return (n + 3) & ~quint64{3};
}

// The caller has checked that the range lies in the file, so its end cannot wrap.
bool ReadNotes(const Reader& r, quint64 offset, quint64 size, Parts& parts)
{
    const quint64 end = offset + size;
    while (offset + 12 <= end) {
        const quint64 nameSize = r.Get(offset, 4);
        const quint64 descSize = r.Get(offset + 4, 4);
        const quint64 type = r.Get(offset + 8, 4);
        const quint64 name = offset + 12;
        const quint64 desc = name + Align4(nameSize);
        const quint64 next = desc + Align4(descSize);
        // Tested before name or descriptor is touched. The sizes are 32-bit values added in 64
        // bits, so the sums cannot wrap past this test.
        if (nameSize > size || descSize > size || next > end) {
            return false;
        }
        // The name's length is compared first, which keeps memcmp inside the name; 8 descriptor
        // bytes are four 16-bit parts.
        if (type == kNoteType && nameSize == sizeof kNoteName &&
            std::memcmp(r.Data(name), kNoteName, sizeof kNoteName) == 0 && descSize == 8) {
            for (int i = 0; i < 4; ++i) {
                parts[static_cast<std::size_t>(i)] =
                    static_cast<std::uint16_t>(r.Get(desc + 2 * static_cast<quint64>(i), 2));
            }
            return true;
        }
        offset = next;
    }
    return false;
}

} // namespace

bool Read(const QString& path, Parts& parts)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() < EI_NIDENT || std::memcmp(bytes.constData(), ELFMAG, SELFMAG) != 0) {
        return false;
    }
    const bool is64 = bytes[EI_CLASS] == ELFCLASS64;
    if (!is64 && bytes[EI_CLASS] != ELFCLASS32) {
        return false;
    }
    const Reader r(bytes, bytes[EI_DATA] == ELFDATA2MSB);
    const quint64 headerSize = is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    if (!r.Has(0, headerSize)) {
        return false;
    }
    // Section headers: offset, entry size and count, then per entry type, offset and size.
    const quint64 shoff = is64 ? r.Get(0x28, 8) : r.Get(0x20, 4);
    const quint64 shentsize = r.Get(is64 ? 0x3a : 0x2e, 2);
    const quint64 shnum = r.Get(is64 ? 0x3c : 0x30, 2);
    const quint64 minimum = is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
    // The minimum entry size keeps the field reads below inside the checked table. Both factors
    // are 16-bit, so their product fits.
    if (shentsize < minimum || !r.Has(shoff, shentsize * shnum)) {
        return false;
    }
    for (quint64 i = 0; i < shnum; ++i) {
        const quint64 header = shoff + i * shentsize;
        if (r.Get(header + 4, 4) != SHT_NOTE) {
            continue;
        }
        const quint64 offset = is64 ? r.Get(header + 0x18, 8) : r.Get(header + 0x10, 4);
        const quint64 size = is64 ? r.Get(header + 0x20, 8) : r.Get(header + 0x14, 4);
        // A section that reaches past the file or lacks the note is skipped, and the search goes
        // on.
        if (r.Has(offset, size) && ReadNotes(r, offset, size, parts)) {
            return true;
        }
    }
    return false;
}

} // namespace file_version
