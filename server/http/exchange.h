#pragma once

#include "http/request.h"
#include "http/response.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace qs {

// Where the body of an admitted request goes as it arrives, and who answers it at the end.
class BodySink
{
public:
    virtual ~BodySink() = default;
    // The next bytes of the body, in order.
    virtual void Write(std::string_view bytes) = 0;
    // The answer once the whole body is in. `request` carries the head only.
    virtual Response Finish(Request& request) = 0;
};

// What the service makes of a request from its line and headers alone, before a byte of
// its body is read: an answer at once (a refusal, or a request that has no body to wait
// for), or a sink for the body with the largest size it may have.
struct Admission
{
    std::optional<Response> answer;
    std::size_t bodyLimit = 0;
    std::unique_ptr<BodySink> sink;

    static Admission Answer(Response response)
    {
        Admission a;
        a.answer = std::move(response);
        return a;
    }
    static Admission Stream(std::size_t limit, std::unique_ptr<BodySink> sink)
    {
        Admission a;
        a.bodyLimit = limit;
        a.sink = std::move(sink);
        return a;
    }
    // The body collected in `request.body` (small bodies: forms and XML documents) and
    // answered by `answer`.
    static Admission Buffered(std::size_t limit, std::function<Response(const Request&)> answer);
};

// Runs an admission against a request whose body is already in memory (the fuzzer does).
Response Respond(Admission admission, Request& request);

} // namespace qs
