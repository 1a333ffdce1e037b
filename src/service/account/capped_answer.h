#pragma once

#include <QString>
#include <cstddef>

class HttpRequest;

// The answers that the account operations read into a fixed buffer: the sign-up's and the
// update-location document. Longer answers are cut to this many bytes.
inline constexpr std::size_t kCappedAnswerBytes = 1999;

// Reads at most kCappedAnswerBytes of the answer's body as UTF-8 text, which ends at the
// last byte read or at the first NUL byte.
QString ReadCappedAnswer(HttpRequest& request);
