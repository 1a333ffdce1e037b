#pragma once

#include "support/test_http_server.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// A service on the scriptable server that files items and uploads the way the reference
// service does with idempotency keys: a repeated key gets the first answer again and creates
// nothing. It can ignore keys (as a server that predates them), leave out the echo, and drop
// the answer of a request it has acted on, as a connection lost at the worst moment would.
class OutboxService
{
public:
    using Answer = TestHttpServer::Answer;
    using Request = TestHttpServer::Request;

    struct Upload
    {
        std::string itemId;
        std::string key;
        std::size_t bytes = 0;
    };

    bool honourKeys = true;
    bool echoKeys = true;
    int dropItemAnswers = 0;   // the next this many item requests are acted on, then dropped
    int dropUploadAnswers = 0; // likewise for uploads
    int refuseItems = 0;       // the next this many item requests get 503 and make nothing

    void Attach(TestHttpServer& server)
    {
        server.SetResponder([this](const Request& r) { return Respond(r); });
    }

    std::vector<std::string> Items() const
    {
        const std::lock_guard lock(m_mutex);
        return m_items;
    }
    std::vector<Upload> Uploads() const
    {
        const std::lock_guard lock(m_mutex);
        return m_uploads;
    }
    // Uploads of `item`.
    int UploadsOf(const std::string& item) const
    {
        int n = 0;
        for (const Upload& u : Uploads()) {
            n += u.itemId == item ? 1 : 0;
        }
        return n;
    }

private:
    static std::string ItemIdOf(const std::string& body)
    {
        const std::string head = "name=\"item_id\"\r\n\r\n";
        const std::size_t at = body.find(head);
        if (at == std::string::npos) {
            return {};
        }
        const std::size_t start = at + head.size();
        return body.substr(start, body.find("\r\n", start) - start);
    }

    Answer Keyed(int status, std::string body, const std::string& key) const
    {
        Answer a;
        a.status = status;
        a.body = std::move(body);
        if (echoKeys && honourKeys && !key.empty()) {
            a.headers.emplace_back("Idempotency-Key", key);
        }
        return a;
    }

    static Answer Dropped()
    {
        Answer a;
        a.raw = "x"; // never sent: dropAfter 0 closes first
        a.dropAfter = 0;
        return a;
    }

    std::optional<Answer> Respond(const Request& r)
    {
        const std::lock_guard lock(m_mutex);
        const std::string key = r.Header("Idempotency-Key");
        if (r.target == "/items/create") {
            if (refuseItems > 0) {
                --refuseItems;
                return Keyed(503, "busy", key);
            }
            std::string id;
            if (honourKeys && !key.empty() && m_itemByKey.count(key)) {
                id = m_itemByKey[key];
            } else {
                id = std::to_string(100 + m_items.size());
                m_items.push_back(id);
                if (!key.empty()) {
                    m_itemByKey[key] = id;
                }
            }
            if (dropItemAnswers > 0) {
                --dropItemAnswers;
                return Dropped();
            }
            return Keyed(200, "<item><id type=\"integer\">" + id + "</id></item>", key);
        }
        if (r.target == "/items/uploadss") {
            if (!(honourKeys && !key.empty() && m_uploadKeys.count(key))) {
                m_uploads.push_back({ItemIdOf(r.body), key, r.body.size()});
                m_uploadKeys.insert(key);
            }
            if (dropUploadAnswers > 0) {
                --dropUploadAnswers;
                return Dropped();
            }
            return Keyed(201, "<screenshot/>", key);
        }
        Answer ok; // the probe of the project list, anything else
        return ok;
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_items;
    std::map<std::string, std::string> m_itemByKey;
    std::vector<Upload> m_uploads;
    std::set<std::string> m_uploadKeys;
};
