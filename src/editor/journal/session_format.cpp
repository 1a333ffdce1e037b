/*
 * Turns a picture's editing state into one byte array of checksummed records and builds it again
 * from such bytes. Encode collects each payload in its own Writer and frames it with AddRecord;
 * Records undoes the framing and hands each payload to a Reader, from which Decode takes the
 * fields. Fields carry no names or tags, so each write and its matching read must keep the same
 * order and widths. Reading fails softly: a Reader remembers its first failure, and Decode keeps
 * what it had already put into the picture.
 */
#include "editor/journal/session_format.h"

#include "editor/model/box.h"
#include "editor/model/note.h"
#include "editor/model/path.h"
#include "editor/model/picture.h"
#include "editor/model/stamp.h"

#include <QtEndian>
#include <cstring>
#include <zlib.h>

namespace session_format {

namespace {

// Four bytes without a terminating zero, so it is written by length and compared with memcmp, not
// with string functions.
constexpr char kMagic[4] = {'Q', 'V', 'J', '\n'};
// A picture larger than this on a side is no capture of ours; a field claiming it is damage.
constexpr int kMostPixels = 1 << 15;
// Each record stays far below what a reader must trust before its check: no length read
// from a damaged file makes it allocate more than the file holds anyway.
constexpr std::uint32_t kMostRecord = 64u << 20;
// Our pens are at most 16 px wide; a width beyond this is no line of ours.
constexpr int kMostPenWidth = 256;

// These numbers are stored in the files. Renumbering one, or giving it another meaning, would make
// existing journals decode wrongly.
enum Record : std::uint8_t
{
    kHeader = 1,
    kState = 2,
    kMarkup = 3,
    kEnd = 4,
    kRedo = 5,
};

// The first byte of an encoded markup, in a markup record or after the flag byte of a redo record.
// It is stored as well, so the values must stay as they are.
enum Kind : std::uint8_t
{
    kPath = 1,
    kBox = 2,
    kNote = 3,
    kStamp = 4,
};

class Writer
{
public:
    void U8(std::uint8_t v) { m_bytes.append(char(v)); }
    void U32(std::uint32_t v)
    {
        // Converting before the append makes the stored bytes the same on any host; Reader::U32
        // converts back.
        const std::uint32_t le = qToLittleEndian(v);
        m_bytes.append(reinterpret_cast<const char*>(&le), 4);
    }
    void I32(int v) { U32(static_cast<std::uint32_t>(v)); }
    void I64(std::int64_t v)
    {
        // The low half goes first, as Reader::I64 expects: 0x0000000100000002 is stored as the u32
        // values 2 and then 1.
        U32(static_cast<std::uint32_t>(v));
        U32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32));
    }
    void Point(QPoint p)
    {
        I32(p.x());
        I32(p.y());
    }
    void Rect(const QRect& r)
    {
        I32(r.x());
        I32(r.y());
        I32(r.width());
        I32(r.height());
    }
    void Text(const QString& text)
    {
        // The length counts UTF-8 bytes, not characters: a single "é" is stored as length 2 and
        // two bytes, six bytes in all.
        const QByteArray utf8 = text.toUtf8();
        U32(static_cast<std::uint32_t>(utf8.size()));
        m_bytes.append(utf8);
    }
    void Raw(const char* data, qsizetype size) { m_bytes.append(data, size); }
    QByteArray& Bytes() { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Reads from memory it does not own, so the bytes must outlive it. After the first failed read
// every later one returns zero, an empty value or null, which lets callers read a run of fields
// and test Ok() once at the end.
class Reader
{
public:
    Reader(const char* data, qsizetype size) : m_p(data), m_end(data + size) {}

    bool Ok() const { return m_ok; }
    bool AtEnd() const { return m_p == m_end; }
    qsizetype Left() const { return m_end - m_p; }

    std::uint8_t U8()
    {
        if (!Need(1)) {
            return 0;
        }
        return static_cast<std::uint8_t>(*m_p++);
    }
    std::uint32_t U32()
    {
        if (!Need(4)) {
            return 0;
        }
        std::uint32_t v;
        // Copied rather than read through a cast pointer, because a number may start at any
        // address: the one-byte types and flags shift what follows them.
        std::memcpy(&v, m_p, 4);
        m_p += 4;
        return qFromLittleEndian(v);
    }
    int I32() { return static_cast<int>(U32()); }
    std::int64_t I64()
    {
        // Two statements, because the order in which the operands of one expression are evaluated
        // is not fixed, and the low half must be read first.
        const std::uint64_t low = U32();
        const std::uint64_t high = U32();
        return static_cast<std::int64_t>(low | (high << 32));
    }
    QPoint Point()
    {
        // x is read in a statement of its own; as two arguments of one call, the reads could
        // happen in either order and swap x and y.
        const int x = I32();
        return QPoint(x, I32());
    }
    QRect Rect()
    {
        const int x = I32(), y = I32(), w = I32(), h = I32();
        // A side may be 0 to 32768. Anything else marks the whole reader as failed; the rectangle
        // is still returned, so the caller must look at Ok() before using it.
        if (w < 0 || h < 0 || w > kMostPixels || h > kMostPixels) {
            m_ok = false;
        }
        return QRect(x, y, w, h);
    }
    QString Text()
    {
        const std::uint32_t size = U32();
        // Checked before the string is built, so a false length allocates nothing. A length of 0
        // is valid and gives an empty string with the reader still good.
        if (!Need(size)) {
            return QString();
        }
        const QString text = QString::fromUtf8(m_p, qsizetype(size));
        m_p += size;
        return text;
    }
    const char* Take(qsizetype size)
    {
        if (!Need(size)) {
            return nullptr;
        }
        const char* at = m_p;
        m_p += size;
        return at;
    }

private:
    bool Need(qsizetype size)
    {
        // Compares with the bytes left instead of advancing the pointer first, which could run
        // past the end of the buffer. Testing m_ok here is what makes a failure permanent, even
        // for a request of 0 bytes.
        if (!m_ok || size < 0 || size > m_end - m_p) {
            m_ok = false;
            return false;
        }
        return true;
    }

    const char* m_p;
    const char* m_end;
    bool m_ok = true;
};

std::uint32_t Crc(const char* data, qsizetype size)
{
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

// Takes 17 bytes: two points of 8 and the flag.
void WriteCrop(Writer& out, const CropState& crop)
{
    out.Point(crop.start);
    out.Point(crop.end);
    out.U8(crop.active ? 1 : 0);
}

CropState ReadCrop(Reader& in)
{
    CropState crop;
    crop.start = in.Point();
    crop.end = in.Point();
    crop.active = in.U8() != 0;
    return crop;
}

// Takes 38 bytes: the count and two crops of 17. ReadCropEdit must follow the same order.
void WriteCropEdit(Writer& out, const CropEdit& edit)
{
    out.U32(static_cast<std::uint32_t>(edit.markups));
    WriteCrop(out, edit.before);
    WriteCrop(out, edit.after);
}

CropEdit ReadCropEdit(Reader& in)
{
    CropEdit edit;
    edit.markups = in.U32();
    edit.before = ReadCrop(in);
    edit.after = ReadCrop(in);
    return edit;
}

// Puts 9 bytes before the payload: type, length and checksum. The checksum covers the payload
// alone, so the decoder judges the type by where the record stands.
void AddRecord(Writer& file, Record type, Writer& payload)
{
    const QByteArray& bytes = payload.Bytes();
    file.U8(type);
    file.U32(static_cast<std::uint32_t>(bytes.size()));
    file.U32(Crc(bytes.constData(), bytes.size()));
    file.Raw(bytes.constData(), bytes.size());
}

// Finds the class by trying each cast in turn, writes its kind and then its fields in the order
// DecodeMarkup reads them. On false nothing has been written to `out`, and the caller must neither
// add the record nor count it.
bool EncodeMarkup(const CBaseMarkUp& markup, const CNote* openNote, const QString& openText,
                  Writer& out)
{
    if (const auto* path = dynamic_cast<const CPath*>(&markup)) {
        out.U8(kPath);
        out.U32(path->m_crColour);
        out.I32(path->m_nWidth);
        // The count lets the decoder check the size: a path of 3 points takes 13 bytes up to here
        // and 24 for the points, 37 in all.
        out.U32(static_cast<std::uint32_t>(path->m_points.size()));
        for (const QPoint& p : path->m_points) {
            out.Point(p);
        }
        return true;
    }
    if (const auto* box = dynamic_cast<const CBox*>(&markup)) {
        out.U8(kBox);
        out.Point(box->m_ptStart);
        out.Point(box->m_ptEnd);
        out.U32(box->m_crColour);
        out.I32(box->m_nWidth);
        out.U8(box->m_bVisible ? 1 : 0);
        return true;
    }
    if (const auto* note = dynamic_cast<const CNote*>(&markup)) {
        out.U8(kNote);
        out.Rect(note->m_rcNote);
        out.Rect(note->m_rcBounds);
        // Only the note that is open, recognised by its address, takes the text from the editor;
        // other notes store their own.
        out.Text(note == openNote ? openText : note->m_strText);
        return true;
    }
    if (const auto* stamp = dynamic_cast<const CStamp*>(&markup)) {
        out.U8(kStamp);
        out.Point(stamp->m_ptCentre);
        out.I32(stamp->m_nKind);
        return true;
    }
    return false; // nothing else is ever in the list
}

// Gives null for an unknown kind, a field out of range or a payload that is too short. Apart from
// paths, bytes left over are not noticed here, so callers also test AtEnd().
std::unique_ptr<CBaseMarkUp> DecodeMarkup(Reader& in)
{
    switch (in.U8()) {
    case kPath: {
        auto path = std::make_unique<CPath>();
        path->m_crColour = in.U32();
        path->m_nWidth = in.I32();
        const std::uint32_t count = in.U32();
        // The points must fill the rest of the payload exactly, 8 bytes each. This has to come
        // before reserve: a count of 500 million with 24 bytes left is turned down here instead of
        // asking for the memory.
        if (qsizetype(count) * 8 != in.Left() || path->m_nWidth < 0 ||
            path->m_nWidth > kMostPenWidth) {
            return nullptr;
        }
        path->m_points.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            path->m_points.push_back(in.Point());
        }
        // The move must be written out, since a local named inside a conditional expression is not
        // moved by itself and a unique_ptr cannot be copied.
        return in.Ok() ? std::move(path) : nullptr;
    }
    case kBox: {
        auto box = std::make_unique<CBox>();
        box->m_ptStart = in.Point();
        box->m_ptEnd = in.Point();
        box->m_crColour = in.U32();
        box->m_nWidth = in.I32();
        box->m_bVisible = in.U8() != 0;
        const bool sane = box->m_nWidth >= 0 && box->m_nWidth <= kMostPenWidth;
        return in.Ok() && sane ? std::move(box) : nullptr;
    }
    case kNote: {
        auto note = std::make_unique<CNote>();
        note->m_rcNote = in.Rect();
        note->m_rcBounds = in.Rect();
        note->m_strText = in.Text();
        return in.Ok() ? std::move(note) : nullptr;
    }
    case kStamp: {
        // Both fields are read before the constructor call, whose arguments could otherwise be
        // read in either order.
        const QPoint centre = in.Point();
        const int kind = in.I32();
        return in.Ok() ? std::make_unique<CStamp>(centre, kind) : nullptr;
    }
    default:
        return nullptr;
    }
}

// The records of a file, one at a time; false at the end or at the first bad one (`problem`
// says which).
class Records
{
public:
    // Keeps only pointers into `bytes`, as do the payload readers it gives out; the array must
    // stay unchanged while they are in use.
    explicit Records(const QByteArray& bytes) : m_in(bytes.constData(), bytes.size()) {}

    // Must be called once before Next, as it moves past the 8 bytes ahead of the first record.
    bool StartOk(QString& problem)
    {
        const char* magic = m_in.Take(4);
        const std::uint32_t version = m_in.U32();
        if (!magic || std::memcmp(magic, kMagic, 4) != 0) {
            problem = QStringLiteral("it is not a capture journal");
            return false;
        }
        // Only the exact version is accepted, so raising kVersion also shuts out the journals
        // written before.
        if (version != kVersion) {
            problem = QStringLiteral("it was written in a format this version does not read (%1)")
                          .arg(version);
            return false;
        }
        return true;
    }

    bool Next(std::uint8_t& type, Reader& payload, QString& problem)
    {
        // Running out of bytes between two records means the end record never came, for a reader
        // that has met it stops asking. Running out inside a record is reported as cut short
        // below.
        if (m_in.AtEnd()) {
            problem = QStringLiteral("it ends early");
            return false;
        }
        type = m_in.U8();
        const std::uint32_t length = m_in.U32();
        const std::uint32_t crc = m_in.U32();
        // A length above kMostRecord is refused without looking at the data. An empty payload
        // still gives a non-null pointer, so null always means failure here.
        const char* data = length <= kMostRecord ? m_in.Take(qsizetype(length)) : nullptr;
        if (!m_in.Ok() || !data) {
            problem = QStringLiteral("it is cut short");
            return false;
        }
        if (Crc(data, qsizetype(length)) != crc) {
            problem = QStringLiteral("it is damaged");
            return false;
        }
        // The new reader has its own failure flag and end, so a bad field inside a payload cannot
        // read into the next record.
        payload = Reader(data, qsizetype(length));
        return true;
    }

private:
    Reader m_in;
};

bool ReadHeader(Records& records, Decoded& result)
{
    if (!records.StartOk(result.problem)) {
        return false;
    }
    std::uint8_t type = 0;
    // A placeholder for Next to replace, as Reader has no default constructor.
    Reader in(nullptr, 0);
    if (!records.Next(type, in, result.problem)) {
        return false;
    }
    Header& h = result.header;
    h.capturedMs = in.I64();
    h.savedMs = in.I64();
    h.width = in.I32();
    h.height = in.I32();
    h.process = in.Text();
    // The fields are already in result.header at this point, so after a failure they may hold
    // partial or damaged values; the return value decides whether they count.
    if (type != kHeader || !in.Ok() || h.width <= 0 || h.height <= 0 || h.width > kMostPixels ||
        h.height > kMostPixels) {
        result.problem = QStringLiteral("its header is damaged");
        return false;
    }
    return true;
}

} // namespace

QByteArray Encode(const CPicture& picture, const Header& header, const CNote* openNote,
                  const QString& openText)
{
    Writer file;
    file.Raw(kMagic, 4);
    file.U32(kVersion);

    Writer head;
    head.I64(header.capturedMs);
    head.I64(header.savedMs);
    head.I32(header.width);
    head.I32(header.height);
    head.Text(header.process);
    AddRecord(file, kHeader, head);

    Writer state;
    state.I32(picture.m_nTool);
    state.I32(picture.m_nPenColour);
    state.I32(picture.m_nHighlightColour);
    state.I32(picture.m_nBoxColour);
    // A picture without a cropper is stored as an inactive crop with both points at (0, 0), which
    // keeps the layout fixed: 37 bytes, plus 38 for each crop edit. Two edits make 113.
    const CCropper* crop = picture.m_pCropper.get();
    state.U8(crop && crop->m_bActive ? 1 : 0);
    state.Point(crop ? crop->m_ptStart : QPoint());
    state.Point(crop ? crop->m_ptEnd : QPoint());
    // The crops Undo takes back, between the markups.
    state.U32(static_cast<std::uint32_t>(picture.m_cropEdits.size()));
    for (const CropEdit& edit : picture.m_cropEdits) {
        WriteCropEdit(state, edit);
    }
    AddRecord(file, kState, state);

    std::uint32_t count = 0;
    // A line or box still being dragged is no edit yet; a note open for typing is.
    for (const auto& each : picture.m_markups) {
        const CBaseMarkUp* m = each.get();
        // Both sides are compared as base pointers. With no open note, only settled markups pass.
        if (!picture.IsSettled(m) && m != static_cast<const CBaseMarkUp*>(openNote)) {
            continue;
        }
        Writer markup;
        if (EncodeMarkup(*m, openNote, openText, markup)) {
            AddRecord(file, kMarkup, markup);
            // Counts the records really added, not the list's length, because Decode compares this
            // number with the markups it rebuilt.
            ++count;
        }
    }
    // What Undo took back, the next to redo last.
    std::uint32_t redone = 0;
    for (const RedoStep& step : picture.m_redo) {
        Writer redo;
        // The flag tells Decode which follows: 1 for a markup with its kind byte, 0 for a crop
        // edit.
        redo.U8(step.markup ? 1 : 0);
        if (step.markup) {
            if (!EncodeMarkup(*step.markup, nullptr, QString(), redo)) {
                continue;
            }
        } else {
            WriteCropEdit(redo, step.crop);
        }
        AddRecord(file, kRedo, redo);
        ++redone;
    }
    Writer end;
    end.U32(count);
    end.U32(redone);
    AddRecord(file, kEnd, end);
    return std::move(file.Bytes());
}

// Damage after the header goes unnoticed here, and `complete` stays false even for an intact file.
Decoded DecodeHeader(const QByteArray& bytes)
{
    Decoded result;
    Records records(bytes);
    result.ok = ReadHeader(records, result);
    return result;
}

Decoded Decode(const QByteArray& bytes, CPicture& picture)
{
    Decoded result;
    Records records(bytes);
    if (!ReadHeader(records, result)) {
        return result;
    }
    // From here on each failure returns with ok true and complete false, and the picture keeps
    // what was read before it.
    result.ok = true;
    picture.m_rcImage = QRect(0, 0, result.header.width, result.header.height);
    picture.m_strProcess = result.header.process;
    // Made before the state is read, so the picture has a cropper even when that record is
    // damaged.
    picture.m_pCropper = std::make_unique<CCropper>();

    std::uint8_t type = 0;
    Reader in(nullptr, 0);
    if (!records.Next(type, in, result.problem)) {
        return result;
    }
    // Declarators in one declaration are evaluated from left to right, so these reads follow the
    // order Encode wrote.
    const int tool = in.I32(), pen = in.I32(), highlight = in.I32(), box = in.I32();
    const bool cropped = in.U8() != 0;
    const QPoint start = in.Point(), end = in.Point();
    const std::uint32_t crops = in.U32();
    std::vector<CropEdit> cropEdits;
    // The count comes from the file, so the loop also stops when the payload runs out. The edit
    // that failed is then in the local list, which the check below discards.
    for (std::uint32_t i = 0; i < crops && in.Ok(); ++i) {
        cropEdits.push_back(ReadCropEdit(in));
    }
    // Nothing from this record reaches the picture until all of it has been read and no byte is
    // left over.
    if (type != kState || !in.Ok() || !in.AtEnd()) {
        result.problem = QStringLiteral("its crop and tools are damaged");
        return result;
    }
    picture.m_nTool = tool;
    picture.m_nPenColour = pen;
    picture.m_nHighlightColour = highlight;
    picture.m_nBoxColour = box;
    picture.m_pCropper->m_bActive = cropped;
    picture.m_pCropper->m_ptStart = start;
    picture.m_pCropper->m_ptEnd = end;
    picture.m_cropEdits = std::move(cropEdits);

    // Ends because each successful Next uses up at least the 9 bytes of a record's frame, and both
    // the end record and a failure return.
    for (;;) {
        if (!records.Next(type, in, result.problem)) {
            return result;
        }
        if (type == kEnd) {
            const std::uint32_t count = in.U32();
            const std::uint32_t redone = in.U32();
            // Catches whole records missing from the middle, which no checksum shows: after 3
            // markups and 1 redo step the end record must say 3 and 1.
            if (!in.Ok() || count != picture.m_markups.size() || redone != picture.m_redo.size()) {
                result.problem = QStringLiteral("it is damaged");
                return result;
            }
            result.complete = true;
            return result;
        }
        if (type == kRedo) {
            RedoStep step;
            const bool isMarkup = in.U8() != 0;
            if (isMarkup) {
                step.markup = DecodeMarkup(in);
            } else {
                step.crop = ReadCropEdit(in);
            }
            // The null test is needed besides Ok(): an unknown kind or a bad pen width gives no
            // markup although every read succeeded.
            if (!in.Ok() || !in.AtEnd() || (isMarkup && !step.markup)) {
                result.problem = QStringLiteral("it is damaged");
                return result;
            }
            picture.m_redo.push_back(std::move(step));
            continue;
        }
        // Markups come before what Undo took back.
        std::unique_ptr<CBaseMarkUp> markup = type == kMarkup && picture.m_redo.empty()
                                                  ? DecodeMarkup(in)
                                                  : std::unique_ptr<CBaseMarkUp>();
        // A null markup also stands for a record of another type and for a markup that follows a
        // redo step.
        if (!markup || !in.AtEnd()) {
            result.problem = QStringLiteral("it is damaged");
            return result;
        }
        picture.m_markups.push_back(std::move(markup));
    }
}

} // namespace session_format
