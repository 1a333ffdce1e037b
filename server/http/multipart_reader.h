#pragma once

#include "http/multipart.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qs {

// Reads a multipart/form-data body piece by piece as it arrives, so that a large file part
// goes on (to disk) without the body ever being held whole. The rules are ParseMultipart's:
// no preamble, a Content-Disposition of form-data with a name for every part, a closing
// delimiter, at most `maxParts` parts. Each part's header block may take `maxHeaderBytes`.
class MultipartReader
{
public:
    struct Handler
    {
        std::function<void(const FormPart& part)> begin; // data is empty here
        std::function<void(std::string_view bytes)> data;
        std::function<void()> end;
    };

    MultipartReader(std::string boundary, Handler handler, std::size_t maxParts = 16,
                    std::size_t maxHeaderBytes = 8192);

    void Feed(std::string_view bytes);
    // True when the body seen so far was a whole, well-formed multipart body.
    bool Complete() const { return m_state == State::Done; }
    bool Failed() const { return m_state == State::Failed; }

private:
    enum class State
    {
        Opening,
        AfterDelimiter,
        Headers,
        Data,
        Done,
        Failed
    };
    bool Step(); // false: more bytes are needed

    std::string m_opening;
    std::string m_delimiter;
    Handler m_handler;
    std::size_t m_maxParts;
    std::size_t m_maxHeaderBytes;
    std::size_t m_parts = 0;
    State m_state = State::Opening;
    std::string m_buffer;
};

} // namespace qs
