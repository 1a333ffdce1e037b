/*
 * Sends one file to an existing item as a multipart POST and turns the outcome into a result code.
 * Screenshots are encoded into memory, attachments come from a file on disk, and bytes encoded
 * earlier are passed in; the three paths meet in one shared routine that knows just a source, a
 * name and a content type. It opens the request, adds the headers, streams the body and takes what
 * it needs from the answer before it gives the request up.
 */
#include "delivery/upload.h"

#include "delivery/multipart_body.h"
#include "delivery/output_format.h"
#include "platform/http/http_request.h"
#include "service/inet_comm.h"
#include "service/project.h"
#include "ui/messages.h"

#include <QFile>
#include <memory>

namespace delivery {

namespace {

const char kUploadPath[] = "items/uploadss";
const char kTitle[] = "Quorvel";

int Upload(CInetComm* comm, const QString& itemId, const QByteArray& fileName,
           std::string_view contentType, IUploadFile& file, CInetComm::Extras* extras = nullptr)
{
    // Reset ahead of the early return below, so a reused object never shows the results of an
    // earlier upload.
    if (extras) {
        extras->headerValue.clear();
        extras->wentOut = false;
    }
    std::unique_ptr<HttpRequest> request =
        comm ? comm->OpenRequest(HttpVerb::Post, QString::fromLatin1(kUploadPath)) : nullptr;
    if (!request) {
        return 2;
    }
    CMultipartBody body(itemId.toUtf8(), fileName, contentType, file);
    const QByteArray headers = body.RequestHeaders();
    request->AddRequestHeaders(std::string_view(headers.constData(), headers.size()));
    if (extras && !extras->headers.empty()) {
        request->AddRequestHeaders(extras->headers);
    }
    // The upload's time limit grows with its length (HttpLimits::TotalSecondsFor).
    const bool sent = request->SendStream(body, body.Length());
    const int status = sent ? request->Status() : 0;
    // Must come before the request is released. Whether it went out is recorded for a failed send
    // too, while the header is read only once the send has succeeded.
    if (extras) {
        extras->wentOut = request->WentOut();
        if (sent && !extras->readHeader.empty()) {
            extras->headerValue = request->ResponseHeader(extras->readHeader);
        }
    }
    // Nothing that runs while a box is open may find this request pointing at a
    // connection that has gone in the meantime.
    request.reset();

    // No status at all means no answer: the picture may not have arrived.
    if (!sent || status <= 0) {
        return 2;
    }
    // Only 201 is success here; even a 200 gives the box and code 4. Without a message service the
    // code is returned silently.
    if (status != 201) {
        if (IMessages* messages = comm->Context().messages) {
            messages->Show(QString::asprintf("Error received back is %i", status),
                           QString::fromLatin1(kTitle), IMessages::Icon::None,
                           IMessages::Buttons::Ok);
        }
        return 4;
    }
    return 0;
}

} // namespace

int UploadBytes(CInetComm* comm, const QString& itemId, const QByteArray& fileName,
                std::string_view contentType, std::string_view bytes, CInetComm::Extras& extras)
{
    // The view doesn't own its bytes: the caller has to keep them alive until this returns.
    MemoryUploadFile file(bytes);
    return Upload(comm, itemId, fileName, contentType, file, &extras);
}

QByteArray ScreenshotFileName(int number, bool png)
{
    const char* extension = png ? "png" : "jpg";
    return number < 1 ? QByteArray("zopple.") + extension
                      : "zopple" + QByteArray::number(number) + '.' + extension;
}

bool EncodeScreenshot(CPicture* picture, const CProject& project, std::string& bytes)
{
    const bool png = project.m_bUsePng;
    OutputFormat format{png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"),
                        png ? QStringLiteral("png") : QStringLiteral("jpg"),
                        {}};
    // Quality matters to JPEG alone; for PNG the encoder parameters keep their defaults.
    if (!png) {
        format.parameters.quality = JpegQuality(project);
    }
    return EncodePicture(picture, project, format, bytes);
}

QByteArray ScreenshotContentType(bool png)
{
    return png ? QByteArray("image/png") : QByteArray("image/jpg");
}

int UploadScreenshot(CInetComm* comm, const QString& itemId, CPicture* picture, CProject* project,
                     int number)
{
    if (!project) {
        return 2;
    }
    const bool png = project->m_bUsePng;
    // Encoded once into memory; the flattened image is gone before the first byte is sent.
    std::string encoded;
    // Runs before a request is opened, so a picture that can't be encoded costs no network
    // traffic.
    if (!EncodeScreenshot(picture, *project, encoded)) {
        return 2;
    }
    MemoryUploadFile file(encoded);
    // Kept in a named variable because the view passed below points into its data.
    const QByteArray type = ScreenshotContentType(png);
    return Upload(comm, itemId, ScreenshotFileName(number, png),
                  std::string_view(type.constData(), static_cast<size_t>(type.size())), file);
}

int UploadAttachment(CInetComm* comm, const QString& itemId, const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return 2;
    }
    DiskUploadFile source(file);
    // For "/tmp/log.txt" this gives "log.txt"; without a slash, lastIndexOf returns -1 and the
    // whole path is the name.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return Upload(comm, itemId, name.toUtf8(), "application/octet-stream", source);
}

} // namespace delivery
