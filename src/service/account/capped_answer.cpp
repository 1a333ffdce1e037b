/*
 * Collects an answer's body in a fixed buffer, over as many reads as it takes, and decodes it as
 * text.
 */
#include "service/account/capped_answer.h"

#include "platform/http/http_request.h"

#include <QByteArray>

QString ReadCappedAnswer(HttpRequest& request)
{
    QByteArray bytes(static_cast<qsizetype>(kCappedAnswerBytes), '\0');
    std::size_t filled = 0;
    while (filled < kCappedAnswerBytes) {
        const std::size_t n = request.Read(bytes.data() + filled, kCappedAnswerBytes - filled);
        if (n == 0) {
            break;
        }
        filled += n;
    }
    // Drops the unread tail, so `nul` can only be a NUL byte that the answer itself contained.
    bytes.truncate(static_cast<qsizetype>(filled));
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) {
        bytes.truncate(nul);
    }
    return QString::fromUtf8(bytes);
}
