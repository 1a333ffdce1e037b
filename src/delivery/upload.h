#pragma once

#include <QString>

class CInetComm;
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

} // namespace delivery
