#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

class CNote;
class CPicture;

// The journal file of one editing session: what a capture's picture holds besides its image
// (the crop, every markup in order, which is also the undo order, and the editor's tool and
// colours), so that the session opens again exactly as it was left.
//
// Layout, all numbers little-endian: the magic "QVJ\n", the format version (u32), then
// records of [type u8][length u32][CRC-32 of the payload u32][payload]. The first record is
// the header, then the state (tool, colours, crop), one record per markup, and an end
// record with the number of markups. A reader takes every record up to the first one that
// is cut short or fails its check, so a damaged file still gives the markups before the
// damage.
namespace session_format {

inline constexpr std::uint32_t kVersion = 1;

struct Header
{
    std::int64_t capturedMs = 0; // when the capture was taken (UTC, ms since the epoch)
    std::int64_t savedMs = 0;    // when this state was written
    int width = 0;               // of the captured image
    int height = 0;
    QString process; // the captured window's program
};

// The picture's settled markups and state. A note open for typing has no text in the
// picture while it is open: `openNote` and `openText` give the text it shows.
QByteArray Encode(const CPicture& picture, const Header& header, const CNote* openNote = nullptr,
                  const QString& openText = QString());

struct Decoded
{
    bool ok = false;       // the header was read: the picture has its size and state
    bool complete = false; // every record was read
    Header header;
    QString problem; // what was wrong when not complete
};

// Fills `picture` (its image rectangle, cropper, tools, process and markups, not the image
// itself) from a journal file. The picture must be empty.
Decoded Decode(const QByteArray& bytes, CPicture& picture);

// Only the header, for listings.
Decoded DecodeHeader(const QByteArray& bytes);

} // namespace session_format
