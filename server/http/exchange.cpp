/*
 * Collects a request body in memory for handlers that want it whole, and runs an admission on a
 * request that is already complete.
 */
#include "http/exchange.h"

#include <string>

namespace qs {

namespace {

class BufferedSink : public BodySink
{
public:
    explicit BufferedSink(std::function<Response(const Request&)> answer)
        : m_answer(std::move(answer))
    {
    }
    void Write(std::string_view bytes) override { m_body.append(bytes); }
    Response Finish(Request& request) override
    {
        // The body is moved, not copied, so a sink answers one request.
        request.body = std::move(m_body);
        return m_answer(request);
    }

private:
    std::function<Response(const Request&)> m_answer;
    std::string m_body;
};

} // namespace

Admission Admission::Buffered(std::size_t limit, std::function<Response(const Request&)> answer)
{
    return Stream(limit, std::make_unique<BufferedSink>(std::move(answer)));
}

// An admission without an answer must have a sink. A body exactly as large as the limit passes.
Response Respond(Admission admission, Request& request)
{
    if (admission.answer) {
        return std::move(*admission.answer);
    }
    if (request.body.size() > admission.bodyLimit) {
        return Response::Text(413, "Request body too large\n");
    }
    std::string body = std::move(request.body);
    // A moved-from string has unspecified contents; the clear makes sure the sink gets the head
    // only.
    request.body.clear();
    admission.sink->Write(body);
    return admission.sink->Finish(request);
}

} // namespace qs
