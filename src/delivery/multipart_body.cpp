#include "delivery/multipart_body.h"

#include <QByteArrayView>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstring>

std::size_t MemoryUploadFile::ReadChunk(char* buffer, std::size_t capacity)
{
    // m_pos never passes the size, so the subtraction cannot wrap; at the end n is 0, which is the
    // end signal.
    const std::size_t n = std::min(capacity, m_bytes.size() - m_pos);
    std::memcpy(buffer, m_bytes.data() + m_pos, n);
    m_pos += n;
    return n;
}

bool MemoryUploadFile::Restart()
{
    m_pos = 0;
    return true;
}

// A negative size would become a huge unsigned number, so it is held at 0.
DiskUploadFile::DiskUploadFile(QFile& file)
    : m_file(file), m_size(static_cast<std::uint64_t>(std::max<qint64>(file.size(), 0)))
{
}

std::size_t DiskUploadFile::ReadChunk(char* buffer, std::size_t capacity)
{
    const qint64 n = m_file.read(buffer, static_cast<qint64>(capacity));
    // read() gives -1 on an error, which is reported as 0, just like the end of the file.
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool DiskUploadFile::Restart()
{
    return m_file.seek(0);
}

namespace {

// `a"b.png` becomes `a%22b.png`. Other bytes, a percent sign included, pass unchanged.
QByteArray HarmlessFileName(const QByteArray& name)
{
    QByteArray out;
    out.reserve(name.size());
    for (const char c : name) {
        switch (c) {
        case '"':
            out += "%22";
            break;
        case '\r':
            out += "%0D";
            break;
        case '\n':
            out += "%0A";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Whether `needle` occurs in the file, read from its start in large pieces that overlap by
// the needle's length less one, so that no occurrence across two pieces is missed. The file
// is started again afterwards. A file that cannot be read through counts as holding it.
bool FileContains(IUploadFile& file, const QByteArray& needle)
{
    if (!file.Restart()) {
        return true;
    }
    constexpr std::size_t kPiece = 64 * 1024;
    const std::size_t keep = static_cast<std::size_t>(needle.size()) - 1;
    QByteArray window(static_cast<qsizetype>(keep + kPiece), Qt::Uninitialized);
    std::size_t held = 0;
    std::uint64_t left = file.Size();
    bool found = false;
    while (left > 0 && !found) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, left));
        const std::size_t n = file.ReadChunk(window.data() + held, want);
        if (n == 0) {
            break; // shorter than its size: the body is cut there too
        }
        left -= n;
        held += n;
        found = QByteArrayView(window.constData(), static_cast<qsizetype>(held)).contains(needle);
        if (held > keep) {
            std::memmove(window.data(), window.constData() + held - keep, keep);
            held = keep;
        }
    }
    return !file.Restart() || found;
}

QByteArray ChooseBoundary(const QByteArray& itemId, IUploadFile& file)
{
    QByteArray boundary(CMultipartBody::kBoundary.data(),
                        static_cast<qsizetype>(CMultipartBody::kBoundary.size()));
    if (!itemId.contains(boundary) && !FileContains(file, boundary)) {
        return boundary;
    }
    // 16 random hex digits: a file that holds the text by chance will not hold it with
    // the suffix; one made to would have to guess it. Checked anyway, a few times.
    QByteArray candidate;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const quint64 suffix = QRandomGenerator::system()->generate64();
        candidate = boundary + QByteArray::number(suffix, 16).rightJustified(16, '0');
        if (!itemId.contains(candidate) && !FileContains(file, candidate)) {
            break;
        }
    }
    return candidate;
}

} // namespace

CMultipartBody::CMultipartBody(const QByteArray& itemId, const QByteArray& fileName,
                               std::string_view contentType, IUploadFile& file)
    : m_boundary(ChooseBoundary(itemId, file)), m_file(file),
      m_chunk(static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), kChunkBytes)))
{
    const QByteArray& boundary = m_boundary;
    m_head = "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"item_id\"\r\n" +
             "\r\n" + itemId + "\r\n" + "--" + boundary + "\r\n" +
             "Content-Disposition: form-data; name=\"screenshot_file\"; filename=\"" +
             HarmlessFileName(fileName) + "\"\r\n" + "Content-Type: " +
             QByteArray(contentType.data(), static_cast<qsizetype>(contentType.size())) + "\r\n" +
             "\r\n";
    m_tail = "\r\n--" + boundary + "--\r\n";
}

QByteArray CMultipartBody::RequestHeaders() const
{
    return "Accept:text/xml\nContent-Type:multipart/form-data; boundary=" + m_boundary +
           "\nContent-Length:" + QByteArray::number(static_cast<qulonglong>(Length()));
}

std::uint64_t CMultipartBody::Length() const
{
    return static_cast<std::uint64_t>(m_head.size()) + m_file.Size() +
           static_cast<std::uint64_t>(m_tail.size());
}

std::size_t CMultipartBody::Read(char* buffer, std::size_t capacity)
{
    for (;;) {
        switch (m_stage) {
        case Stage::Head:
        case Stage::Tail: {
            const QByteArray& text = m_stage == Stage::Head ? m_head : m_tail;
            const std::size_t n = std::min(capacity, static_cast<std::size_t>(text.size()) - m_pos);
            // Zero means the text is used up, so `capacity` must be above 0. Head and tail share
            // m_pos, which therefore starts again at 0.
            if (n == 0) {
                m_stage = m_stage == Stage::Head ? Stage::File : Stage::Done;
                m_pos = 0;
                continue;
            }
            std::memcpy(buffer, text.constData() + m_pos, n);
            m_pos += n;
            return n;
        }
        case Stage::File: {
            // One chunk per read; a file that has grown since its size was taken is cut at
            // that size, so the body never outgrows its announced length.
            const std::uint64_t left = m_file.Size() - m_fileSent;
            // A 5000-byte file read with a capacity of 4096 arrives as 2048, 2048 and 904 bytes.
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>({capacity, m_chunk, left}));
            const std::size_t n = want > 0 ? m_file.ReadChunk(buffer, want) : 0;
            if (n == 0) {
                m_stage = Stage::Tail;
                continue;
            }
            m_fileSent += n;
            return n;
        }
        case Stage::Done:
            return 0;
        }
    }
}

bool CMultipartBody::Rewind()
{
    // The source goes first: if it cannot restart, the body's own position stays untouched.
    if (!m_file.Restart()) {
        return false;
    }
    m_stage = Stage::Head;
    m_pos = 0;
    m_fileSent = 0;
    return true;
}
