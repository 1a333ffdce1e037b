#pragma once

#include "service/inet_comm.h"

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

class CPicture;
class CProject;

// Uploads to an item that an item request has just created: a POST of a multipart body to
// "items/uploadss" on the connection that request opened, relying on the authentication it
// learned (no new sign-in). Result codes: 0 the service answered 201; 2 nothing could be
// sent (no open connection, no image, the encoder failed, an attachment that cannot be
// read) or the transfer failed (the connection dropped or stalled, no readable status);
// 4 any other status, after the box "Error received back is %i". The request is released
// before the box is shown.
namespace delivery {

// The picture, flattened (with the logo when the project is personal) and encoded as PNG
// when the project asks for it, otherwise as JPEG at its quality, named "zopple<number>"
// ("zopple" when the number is below 1).
int UploadScreenshot(CInetComm* comm, const QString& itemId, CPicture* picture, CProject* project,
                     int number);

// The file's bytes unchanged, named after the path's last component.
int UploadAttachment(CInetComm* comm, const QString& itemId, const QString& path);

// The picture flattened (with the logo when the project is personal) and encoded as the
// project asks: PNG, or JPEG at its quality. False without an image or when encoding fails.
bool EncodeScreenshot(CPicture* picture, const CProject& project, std::string& bytes);
// "image/png", or "image/jpg" (sic: what the service expects) for JPEG.
QByteArray ScreenshotContentType(bool png);
// "zopple<number>.png" (or ".jpg"); "zopple.png" when the number is below 1.
QByteArray ScreenshotFileName(int number, bool png);

// Bytes that were encoded earlier (a delivery resumed from the outbox), under `fileName` and
// `contentType`; `extras` adds its header lines and reads back the header it names.
int UploadBytes(CInetComm* comm, const QString& itemId, const QByteArray& fileName,
                std::string_view contentType, std::string_view bytes, CInetComm::Extras& extras);

} // namespace delivery
