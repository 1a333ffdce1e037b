/*
 * Splits a multipart/form-data body that arrives in pieces of any size. Feed appends each piece to
 * m_buffer and repeats Step until it needs more bytes or has come to an end. Step moves from the
 * opening delimiter through headers and data to the next delimiter, and reports a part through the
 * handler as begin, data in zero or more pieces, then end. Done and Failed are final.
 */
#include "http/multipart_reader.h"

namespace qs {

MultipartReader::MultipartReader(std::string boundary, Handler handler, std::size_t maxParts,
                                 std::size_t maxHeaderBytes)
    : m_opening("--" + boundary), m_delimiter("\r\n" + m_opening), m_handler(std::move(handler)),
      m_maxParts(maxParts), m_maxHeaderBytes(maxHeaderBytes)
{
    // An empty boundary would make any CR LF followed by two dashes a delimiter, so the reader
    // starts out failed and Feed ignores all input.
    if (boundary.empty()) {
        m_state = State::Failed;
    }
}

void MultipartReader::Feed(std::string_view bytes)
{
    if (m_state == State::Done || m_state == State::Failed) {
        return; // an epilogue after the closing delimiter is ignored
    }
    m_buffer.append(bytes);
    while (Step()) {
    }
}

bool MultipartReader::Step()
{
    switch (m_state) {
    case State::Opening:
        if (m_buffer.size() < m_opening.size()) {
            return false;
        }
        if (m_buffer.compare(0, m_opening.size(), m_opening) != 0) {
            m_state = State::Failed;
            return false;
        }
        m_buffer.erase(0, m_opening.size());
        m_state = State::AfterDelimiter;
        return true;
    case State::AfterDelimiter:
        if (m_buffer.size() < 2) {
            return false;
        }
        if (m_buffer.compare(0, 2, "--") == 0) {
            m_state = State::Done;
            m_buffer.clear();
            return false;
        }
        if (m_buffer.compare(0, 2, "\r\n") != 0 || m_parts == m_maxParts) {
            m_state = State::Failed;
            return false;
        }
        m_buffer.erase(0, 2);
        m_state = State::Headers;
        return true;
    case State::Headers: {
        std::size_t headersEnd = 0;
        std::size_t dataStart = 0;
        if (m_buffer.size() >= 2 && m_buffer.compare(0, 2, "\r\n") == 0) {
            dataStart = 2; // a part without headers
        } else if (const std::size_t at = m_buffer.find("\r\n\r\n"); at != std::string::npos) {
            headersEnd = at;
            dataStart = at + 4;
        } else {
            // No blank line yet: wait for more, but not past the limit, or a block that never ends
            // would grow the buffer without bound.
            if (m_buffer.size() > m_maxHeaderBytes) {
                m_state = State::Failed;
            }
            return false;
        }
        FormPart part;
        if (headersEnd > m_maxHeaderBytes ||
            !ReadPartHeaders(std::string_view(m_buffer).substr(0, headersEnd), part)) {
            m_state = State::Failed;
            return false;
        }
        ++m_parts;
        m_buffer.erase(0, dataStart);
        m_state = State::Data;
        if (m_handler.begin) {
            m_handler.begin(part);
        }
        return true;
    }
    case State::Data: {
        const std::size_t at = m_buffer.find(m_delimiter);
        if (at != std::string::npos) {
            // The view points into m_buffer and holds only during the call, as the erase below
            // shifts the bytes. An empty part gets begin and end without data.
            if (at > 0 && m_handler.data) {
                m_handler.data(std::string_view(m_buffer).substr(0, at));
            }
            if (m_handler.end) {
                m_handler.end();
            }
            m_buffer.erase(0, at + m_delimiter.size());
            m_state = State::AfterDelimiter;
            return true;
        }
        // Everything but what may be the start of a delimiter is the part's.
        const std::size_t keep = m_delimiter.size() - 1;
        // With the boundary abc the delimiter is 7 bytes, so 6 are kept: of 10 buffered bytes
        // without a delimiter, 4 go out now and the rest waits for the next piece.
        if (m_buffer.size() > keep) {
            const std::size_t ready = m_buffer.size() - keep;
            if (m_handler.data) {
                m_handler.data(std::string_view(m_buffer).substr(0, ready));
            }
            m_buffer.erase(0, ready);
        }
        return false;
    }
    case State::Done:
    case State::Failed:
        return false;
    }
    return false;
}

} // namespace qs
