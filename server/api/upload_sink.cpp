#include "api/upload_sink.h"

#include "api/idempotency.h"
#include "api/xml_text.h"
#include "storage/storage.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <pugixml.hpp>

namespace qs {

namespace {

constexpr std::size_t kMaxIdBytes = 32;

// A decimal id of 1 or more; 0 for anything else.
std::int64_t ParseId(std::string_view text)
{
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    return std::strtoll(std::string(text).c_str(), nullptr, 10);
}

bool IsPng(std::string_view data)
{
    return data.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8);
}

bool IsJpeg(std::string_view data)
{
    return data.substr(0, 3) == std::string_view("\xff\xd8\xff", 3);
}

// A file name as shown on the site: no control characters, at most 255 bytes. It is
// only ever shown (escaped) and never becomes part of a path.
std::string CleanFileName(std::string_view name)
{
    std::string out;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u != 127) {
            out += c;
        }
    }
    if (out.size() > 255) {
        out.resize(255);
    }
    return out.empty() ? "file" : out;
}

Response BadRequest(const std::string& why)
{
    return Response::Xml(400, ErrorsXml({why}));
}

std::string FileAnswer(const StoredFile& file)
{
    pugi::xml_document answer;
    pugi::xml_node node = answer.append_child(file.screenshot ? "screenshot" : "attachment");
    AddText(node, "id", std::to_string(file.id));
    AddText(node, "item-id", std::to_string(file.itemId));
    AddText(node, "file-name", file.fileName);
    AddText(node, "size", std::to_string(file.size));
    return XmlText(answer);
}

} // namespace

UploadSink::UploadSink(Storage& storage, Account account, std::string boundary,
                       std::int64_t quotaBytes, std::function<void(const StoredFile&)> stored,
                       UploadKey key)
    : m_storage(storage), m_account(std::move(account)), m_quotaBytes(quotaBytes),
      m_stored(std::move(stored)),
      m_reader(std::move(boundary),
               MultipartReader::Handler{
                   [this](const FormPart& part) {
                       m_into = Into::Nothing;
                       if (part.name == "item_id" && !m_haveId) {
                           m_haveId = true;
                           m_into = Into::ItemId;
                       } else if (part.name == "screenshot_file" && part.hasFileName &&
                                  !m_haveFile) {
                           m_haveFile = true;
                           m_into = Into::File;
                           m_file = part;
                           m_upload = m_storage.BeginFile();
                       }
                   },
                   [this](std::string_view bytes) {
                       if (m_into == Into::ItemId) {
                           // Longer than any id: kept short, and refused as no id later.
                           if (m_itemId.size() <= kMaxIdBytes) {
                               m_itemId.append(bytes.substr(0, kMaxIdBytes + 1 - m_itemId.size()));
                           }
                       } else if (m_into == Into::File) {
                           if (m_head.size() < 8) {
                               m_head.append(bytes.substr(0, 8 - m_head.size()));
                           }
                           if (!m_upload->Write(bytes)) {
                               m_storeFailed = true;
                           }
                       }
                   },
                   [this] { m_into = Into::Nothing; }}),
      m_key(std::move(key))
{
    if (!m_key.key.empty()) {
        m_fingerprint = std::make_unique<BodyFingerprint>();
    }
}

UploadSink::~UploadSink() = default;

void UploadSink::Write(std::string_view bytes)
{
    if (m_fingerprint) {
        m_fingerprint->Add(bytes);
    }
    m_reader.Feed(bytes);
}

Response UploadSink::Finish(Request&)
{
    if (!m_reader.Complete()) {
        return BadRequest("The upload's multipart body is not well formed");
    }
    std::string fingerprint;
    if (m_fingerprint) {
        // The same upload sent again is answered as the first time, even where the item
        // or the account has changed since: it stores nothing.
        fingerprint = m_fingerprint->Finish();
        if (fingerprint.empty()) {
            // Without it a different upload could pass for this one.
            return Response::Text(503, "The upload cannot be checked now\n");
        }
        if (std::optional<KeyedAnswer> kept =
                m_storage.FindKeyed(m_account.id, m_key.key, m_key.notBefore)) {
            return AnswerAgain(*kept, m_key.target, fingerprint);
        }
    }
    if (!m_haveId || !m_haveFile) {
        return BadRequest("The upload needs an item_id and a screenshot_file");
    }
    const std::optional<Item> item = m_storage.ItemById(ParseId(m_itemId));
    // Another account's item is as unknown as a missing one.
    if (!item || item->accountId != m_account.id) {
        return Response::Xml(404, ErrorsXml({"No such item"}));
    }
    const std::string& type = m_file.contentType;
    const bool screenshot = type == "image/png" || type == "image/jpg" || type == "image/jpeg";
    if (screenshot) {
        const bool fits = type == "image/png" ? IsPng(m_head) : IsJpeg(m_head);
        if (!fits) {
            return Response::Xml(415, ErrorsXml({"The screenshot is not a " + type + " image"}));
        }
    } else {
        const std::optional<Project> project = m_storage.ProjectById(item->projectId);
        if (!project || !project->allowAttachments) {
            return Response::Xml(403, ErrorsXml({"The project does not take attachments"}));
        }
    }

    StoredFile file;
    file.itemId = item->id;
    file.screenshot = screenshot;
    file.fileName = CleanFileName(m_file.fileName);
    file.contentType = screenshot ? (type == "image/png" ? "image/png" : "image/jpeg")
                                  : "application/octet-stream";
    file.created = static_cast<std::int64_t>(std::time(nullptr));
    // Two uploads at once may both fit alone and pass over the quota by one file together.
    const auto size = static_cast<std::int64_t>(m_upload->Size());
    if (m_quotaBytes > 0 && m_storage.AccountBytes(m_account.id) + size > m_quotaBytes) {
        return Response::Text(507, "The account's storage is full\n");
    }
    // Stored and recorded, both durably, before the 201; a row that cannot be added is a
    // storage fault (503).
    if (m_storeFailed) {
        file.id = 0;
    } else if (m_key.key.empty()) {
        file.id = m_upload->Record(file);
    } else {
        KeyedAnswer keyed;
        keyed.accountId = m_account.id;
        keyed.key = m_key.key;
        keyed.target = m_key.target;
        keyed.fingerprint = fingerprint;
        keyed.status = 201;
        keyed.created = file.created;
        const KeyedOutcome outcome = m_upload->Record(
            file, keyed,
            [&file](std::int64_t id) {
                StoredFile recorded = file;
                recorded.id = id;
                return FileAnswer(recorded);
            },
            m_key.notBefore);
        if (outcome.earlier) {
            // The same upload, sent twice at once: the other one stored the file.
            return AnswerAgain(*outcome.earlier, m_key.target, fingerprint);
        }
        file.id = outcome.id;
    }
    if (file.id == 0) {
        return Response::Text(507, "The file could not be stored\n");
    }
    if (screenshot && m_stored) {
        m_stored(file);
    }
    return Response::Xml(201, FileAnswer(file));
}

} // namespace qs
