#pragma once

#include <QString>
#include <vector>

class CPicture;
class CProject;
struct DeliveryContext;

// The local targets: a new mail in the mail client, a PNG file chosen in a save dialog,
// the printer and the clipboard. One picture is written as PNG, several as JPEG at the project's
// quality; the images carry the logo when the project is personal. Every flattened image is freed
// before the call returns; the image files of mail and print stay in the temporary
// directory (zopple1.png, or zopple1.jpg, zopple2.jpg, ...), to be overwritten by the next
// delivery.
namespace delivery {

// The result of a Save or Print that failed after its message was shown.
inline constexpr int kOutputFailed = 5;

// 0 when the mail client was started with the files. kOutputFailed after a message when no
// mail program was found (xdg-email missing, or it knows no mail client). 3 otherwise (no
// picture, the mail client failed, a file that could not be written), with no message.
int EmailPictures(const DeliveryContext& context, const std::vector<CPicture*>* pictures,
                  const QString& subject, const QString& description, CProject* project);

// 0 when the file was written or the dialog was cancelled; kOutputFailed after a message
// that names the path and the reason when it could not be written.
int SavePictures(const DeliveryContext& context, const std::vector<CPicture*>* pictures,
                 CProject* project);

// 0 when the print service queued every picture; kOutputFailed after a message saying why
// when it refused one or a file could not be written; kOutputFailed without a message when
// there is no picture.
int PrintPictures(const DeliveryContext& context, const std::vector<CPicture*>* pictures,
                  CProject* project);

// 0 when the first picture, flattened and encoded as PNG whatever their number, is on the
// clipboard as image/png; kOutputFailed without a message when there is no picture or it
// could not be encoded. The program owns the clipboard, so it stays after the editor closes.
int CopyPictures(const std::vector<CPicture*>* pictures, CProject* project);

} // namespace delivery
