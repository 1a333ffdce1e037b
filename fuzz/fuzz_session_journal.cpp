// Reads arbitrary bytes as a session's journal file: what a damaged disk may leave.
#include "editor/journal/session_format.h"
#include "editor/model/picture.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CPicture picture;
    const session_format::Decoded decoded = session_format::Decode(bytes, picture);
    if (decoded.complete && !decoded.ok) {
        __builtin_trap();
    }
    if (decoded.ok && (picture.m_rcImage.isEmpty() || !picture.m_pCropper)) {
        __builtin_trap();
    }
    // Undo and redo of whatever came back stay within the picture.
    while (picture.CanRedo()) {
        picture.Redo();
    }
    while (!picture.m_markups.empty() || !picture.m_cropEdits.empty()) {
        picture.Undo();
    }
    (void)session_format::DecodeHeader(bytes);
    return 0;
}
