#pragma once

#include "http/exchange.h"
#include "http/multipart_reader.h"
#include "storage/records.h"

#include <functional>
#include <memory>
#include <string>

namespace qs {

class BodyFingerprint;
class FileUpload;
class Storage;

// The idempotency key an upload was sent with; an empty key for none.
struct UploadKey
{
    std::string key;
    std::string target;         // the path, as the key keeps it
    std::int64_t notBefore = 0; // keys created earlier have expired
};

// The body of an authenticated upload as it arrives: the multipart body is read piece by
// piece, the item id kept and the file part handed straight to the storage, so an
// upload never lies whole in memory. At the end the file is checked and either recorded
// (201) or dropped.
class UploadSink : public BodySink
{
public:
    // `quotaBytes` (0: none) bounds what the account's files may take with this one;
    // `stored` hears of each screenshot recorded.
    // With a key in `key`, the upload is recorded under it, and an upload sent again with it
    // gets the first one's answer and stores nothing.
    UploadSink(Storage& storage, Account account, std::string boundary, std::int64_t quotaBytes = 0,
               std::function<void(const StoredFile&)> stored = {}, UploadKey key = {});
    ~UploadSink() override;

    void Write(std::string_view bytes) override;
    Response Finish(Request& request) override;

private:
    Storage& m_storage;
    Account m_account;
    std::int64_t m_quotaBytes;
    std::function<void(const StoredFile&)> m_stored;
    MultipartReader m_reader;
    enum class Into
    {
        Nothing,
        ItemId,
        File
    } m_into = Into::Nothing;
    bool m_haveId = false;
    bool m_haveFile = false;
    bool m_storeFailed = false;
    std::string m_itemId;
    FormPart m_file;    // the file part's headers
    std::string m_head; // its first bytes, to check what it claims to be
    std::unique_ptr<FileUpload> m_upload;
    UploadKey m_key;
    std::unique_ptr<BodyFingerprint> m_fingerprint; // of the whole body, with a key
};

} // namespace qs
