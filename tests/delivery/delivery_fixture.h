#pragma once

#include "delivery/delivery_context.h"
#include "delivery/save_file_dialog.h"
#include "editor/model/picture.h"
#include "service/project.h"
#include "service/service_fixture.h"

#include <QImage>
#include <QList>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

// Answers the save dialog from a script: a path, or a cancel when the path is empty.
class ScriptedSaveDialog : public ISaveFileDialog
{
public:
    bool GetSavePath(QString& path) override
    {
        ++asked;
        if (answer.isEmpty()) {
            return false;
        }
        path = answer;
        return true;
    }
    QString answer;
    int asked = 0;
};

// Pictures with a known image, a process name and no markups, owned by the fixture.
struct PictureSet
{
    std::vector<std::unique_ptr<CPicture>> owned;
    std::vector<CPicture*> list;

    CPicture* Add(const QString& process, QSize size = QSize(64, 48), QRgb colour = 0xFF3366CC)
    {
        auto picture = std::make_unique<CPicture>();
        picture->m_pBitmap = std::make_unique<QImage>(size, QImage::Format_RGB32);
        picture->m_pBitmap->fill(colour);
        // A few distinct pixels, so that a decoded image that is off by a row or a channel
        // shows it.
        for (int i = 0; i < std::min(size.width(), size.height()); ++i) {
            picture->m_pBitmap->setPixel(i, i, qRgb(i * 5 % 256, 255 - i, i * 3 % 256));
        }
        picture->m_rcImage = QRect(QPoint(0, 0), size);
        picture->m_pCropper = std::make_unique<CCropper>();
        picture->m_strProcess = process;
        list.push_back(picture.get());
        owned.push_back(std::move(picture));
        return list.back();
    }
};

inline std::unique_ptr<CProject> MakeProject(const QString& name, bool usePng = true)
{
    auto project = std::make_unique<CProject>();
    project->m_strName = name;
    project->m_bUsePng = usePng;
    return project;
}

// A local target as the project list makes it.
inline std::unique_ptr<CProject> MakeLocalTarget(const QString& name)
{
    auto project = MakeProject(name, true);
    project->m_nJpegCompression = 50;
    project->m_bIsPersonal = true;
    return project;
}

// The multipart body of an upload, taken apart.
struct UploadParts
{
    std::string itemId;
    std::string disposition; // the file part's Content-Disposition line
    std::string contentType; // its Content-Type line
    std::string file;        // the file's bytes
    bool wellFormed = false;
};

inline UploadParts SplitUpload(const std::string& body)
{
    UploadParts parts;
    const std::string delimiter = "------------hhhhhhhhddddddsssssss";
    const std::string head1 =
        delimiter + "\r\nContent-Disposition: form-data; name=\"item_id\"\r\n\r\n";
    if (body.compare(0, head1.size(), head1) != 0) {
        return parts;
    }
    std::size_t pos = head1.size();
    const std::size_t idEnd = body.find("\r\n" + delimiter + "\r\n", pos);
    if (idEnd == std::string::npos) {
        return parts;
    }
    parts.itemId = body.substr(pos, idEnd - pos);
    pos = idEnd + 2 + delimiter.size() + 2;
    const std::size_t dispEnd = body.find("\r\n", pos);
    parts.disposition = body.substr(pos, dispEnd - pos);
    pos = dispEnd + 2;
    const std::size_t typeEnd = body.find("\r\n", pos);
    parts.contentType = body.substr(pos, typeEnd - pos);
    pos = typeEnd + 2;
    if (body.compare(pos, 2, "\r\n") != 0) {
        return parts;
    }
    pos += 2;
    const std::string tail = "\r\n" + delimiter + "--\r\n";
    if (body.size() < pos + tail.size() ||
        body.compare(body.size() - tail.size(), tail.size(), tail) != 0) {
        return parts;
    }
    parts.file = body.substr(pos, body.size() - tail.size() - pos);
    parts.wellFormed = true;
    return parts;
}

inline QImage Decode(const std::string& bytes, const char* format = nullptr)
{
    return QImage::fromData(
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())), format);
}

// The flattened picture as opaque 32-bit ARGB, to compare decoded files with.
inline QImage Expected(CPicture& picture, bool logo)
{
    return picture.Flatten(logo)->convertToFormat(QImage::Format_ARGB32);
}
