#pragma once

#include "platform/http/http_body_source.h"

#include <QByteArray>
#include <cstdint>
#include <string_view>

class QFile;

// Where the file part of an upload comes from: the encoded image in memory, or a file.
class IUploadFile
{
public:
    virtual ~IUploadFile() = default;
    virtual std::uint64_t Size() const = 0;
    // Up to `capacity` bytes of what follows; 0 at the end.
    virtual std::size_t ReadChunk(char* buffer, std::size_t capacity) = 0;
    virtual bool Restart() = 0;
};

class MemoryUploadFile : public IUploadFile
{
public:
    explicit MemoryUploadFile(std::string_view bytes) : m_bytes(bytes) {}
    std::uint64_t Size() const override { return m_bytes.size(); }
    std::size_t ReadChunk(char* buffer, std::size_t capacity) override;
    bool Restart() override;

private:
    std::string_view m_bytes;
    std::size_t m_pos = 0;
};

class DiskUploadFile : public IUploadFile
{
public:
    // `file` is open for reading; its size is taken now.
    explicit DiskUploadFile(QFile& file);
    std::uint64_t Size() const override { return m_size; }
    std::size_t ReadChunk(char* buffer, std::size_t capacity) override;
    bool Restart() override;

private:
    QFile& m_file;
    std::uint64_t m_size;
};

// The multipart/form-data body of an upload: the item id field, then one file under the
// field name "screenshot_file", streamed from its source in chunks of at most 2048 bytes
// (the file's size when it is smaller). Its length is known before the first byte is sent.
//
// The boundary is kBoundary unless the item id or the file holds that text: a receiver
// would end the file part there and drop the rest, so such a body gets kBoundary followed
// by a random suffix that neither holds. The file is read through once to find out.
class CMultipartBody : public HttpBodySource
{
public:
    static constexpr std::string_view kBoundary = "----------hhhhhhhhddddddsssssss";
    static constexpr std::size_t kChunkBytes = 2048;

    // `fileName` as it appears in the part header: a double quote and line breaks in it
    // are written as %22, %0D and %0A, so that it cannot end the header early.
    CMultipartBody(const QByteArray& itemId, const QByteArray& fileName,
                   std::string_view contentType, IUploadFile& file);

    // The request headers of the body, one per line, no blank after the colons.
    QByteArray RequestHeaders() const;
    std::uint64_t Length() const;
    const QByteArray& Boundary() const { return m_boundary; }

    std::size_t Read(char* buffer, std::size_t capacity) override;
    bool Rewind() override;

private:
    enum class Stage
    {
        Head,
        File,
        Tail,
        Done
    };

    QByteArray m_boundary;
    QByteArray m_head; // the item id part and the file part's header
    QByteArray m_tail; // the closing delimiter
    IUploadFile& m_file;
    std::size_t m_chunk;
    Stage m_stage = Stage::Head;
    std::size_t m_pos = 0;        // within the head or the tail
    std::uint64_t m_fileSent = 0; // never more than the size announced
};
