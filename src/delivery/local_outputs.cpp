#include "delivery/local_outputs.h"

#include "delivery/delivery_context.h"
#include "delivery/output_format.h"
#include "delivery/save_file_dialog.h"
#include "platform/mail/send_mail.h"
#include "platform/print/print_file.h"
#include "platform/tempdir/private_temp_dir.h"
#include "service/project.h"
#include "ui/messages.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QSaveFile>

namespace delivery {

namespace {

const char kTitle[] = "Quorvel";

// Without a message sink the failure stays silent; the caller still returns its own result code.
void ShowFailure(const DeliveryContext& context, const QString& text)
{
    if (context.messages) {
        context.messages->Show(text, QString::fromLatin1(kTitle), IMessages::Icon::Error,
                               IMessages::Buttons::Ok);
    }
}

// `error` may be null and is filled only on the way through PrivateTempDir. An empty result means
// there is no directory to write to, and both callers stop on it.
QString TempDir(const DeliveryContext& context, QString* error)
{
    return context.tempDir.isEmpty() ? tempdir::PrivateTempDir(error) : context.tempDir;
}

// "zopple%i" with the picture's position and the format's extension, in `dir`.
QString TempFilePath(const QString& dir, int number, const OutputFormat& format)
{
    return QDir::cleanPath(
        QDir(dir).filePath(QStringLiteral("zopple%1.%2").arg(number).arg(format.extension)));
}

// Several pictures saved from one dialog: the number goes before the extension.
QString NumberedPath(const QString& path, int number, const OutputFormat& format)
{
    // Only the last suffix is cut off: "a.b.png" with number 2 and the extension "jpg" gives
    // "a.b2.jpg".
    const QFileInfo info(path);
    return info.dir().filePath(
        QStringLiteral("%1%2.%3").arg(info.completeBaseName()).arg(number).arg(format.extension));
}

bool SaveFile(const QString& path, const std::string& bytes, QString& reason)
{
    // Written beside the target and renamed over it at the end, so a failed write never
    // leaves half a file in place of an older one.
    QSaveFile file(path);
    // A short write counts as a failure as well. commit() is reached only when the full byte count
    // was taken; otherwise the destructor discards the temporary file.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
        reason = file.errorString();
        return false;
    }
    return true;
}

} // namespace

int EmailPictures(const DeliveryContext& context, const std::vector<CPicture*>* pictures,
                  const QString& subject, const QString& description, CProject* project)
{
    if (!pictures || pictures->empty() || !project) {
        return 3; // a message without attachments is never offered
    }
    const QString dir = TempDir(context, nullptr);
    if (dir.isEmpty()) {
        return 3;
    }
    const OutputFormat format = LocalFormat(pictures->size(), *project);
    CSendMail mail;
    int number = 0;
    for (CPicture* picture : *pictures) {
        ++number;
        if (mail.LastIndex() + 1 >= CSendMail::kMaxAttachments) {
            break;
        }
        std::string bytes;
        const QString path = TempFilePath(dir, number, format);
        // A picture that cannot be written is left out rather than attached stale.
        if (EncodePicture(picture, *project, format, bytes) &&
            tempdir::WriteFileNoFollow(path, bytes)) {
            mail.AddAttachment(path);
        }
    }
    mail.m_strSubject = subject;
    mail.m_strNoteText = description;
    const int sent = mail.Send();
    if (sent == CSendMail::kNoXdgEmail) {
        ShowFailure(context,
                    QStringLiteral("No mail program was found: Quorvel hands the picture to your "
                                   "mail program with xdg-email (from xdg-utils), which is not "
                                   "installed.  Please install xdg-utils and a mail program."));
        return kOutputFailed;
    }
    if (sent == CSendMail::kNoMailClient) {
        ShowFailure(context, QStringLiteral("No mail program was found.  Please install a mail "
                                            "program, or choose one for e-mail in your desktop's "
                                            "settings, and try again."));
        return kOutputFailed;
    }
    return sent == 0 ? 0 : 3;
}

int SavePictures(const DeliveryContext& context, const std::vector<CPicture*>* pictures,
                 CProject* project)
{
    QString path;
    if (!context.saveDialog || !context.saveDialog->GetSavePath(path)) {
        return 0;
    }
    if (!pictures || pictures->empty() || !project) {
        return 0;
    }
    const OutputFormat format = LocalFormat(pictures->size(), *project);
    int number = 0;
    for (CPicture* picture : *pictures) {
        ++number;
        // One picture goes to the chosen path as it stands. With two, "shot.png" becomes
        // "shot1.jpg" and "shot2.jpg", since LocalFormat then picks JPEG.
        const QString target = pictures->size() == 1 ? path : NumberedPath(path, number, format);
        std::string bytes;
        QString reason;
        // Success leaves through `continue`; both kinds of failure fall through to the shared
        // message with `reason` filled in.
        if (!EncodePicture(picture, *project, format, bytes)) {
            reason = QStringLiteral("the picture could not be encoded");
        } else if (SaveFile(target, bytes, reason)) {
            continue;
        }
        // Both values go into one arg() call, which fills the markers in a single pass: a path
        // that itself contains "%2" is not mistaken for a marker.
        ShowFailure(context,
                    QStringLiteral("The picture could not be saved to %1: %2").arg(target, reason));
        return kOutputFailed;
    }
    return 0;
}

int PrintPictures(const DeliveryContext& context, const std::vector<CPicture*>* pictures,
                  CProject* project)
{
    if (!pictures || pictures->empty() || !project) {
        return kOutputFailed;
    }
    QString reason;
    const QString dir = TempDir(context, &reason);
    if (dir.isEmpty()) {
        ShowFailure(context, QStringLiteral("The picture could not be printed: %1").arg(reason));
        return kOutputFailed;
    }
    const OutputFormat format = LocalFormat(pictures->size(), *project);
    int number = 0;
    for (CPicture* picture : *pictures) {
        ++number;
        const QString path = TempFilePath(dir, number, format);
        std::string bytes;
        if (!EncodePicture(picture, *project, format, bytes)) {
            reason = QStringLiteral("the picture could not be encoded");
        } else if (!tempdir::WriteFileNoFollow(path, bytes, &reason)) {
            // The path is put in front so that the message names the file.
            reason = path + QStringLiteral(": ") + reason;
        } else if (print::PrintFile(path, &reason)) {
            continue;
        }
        ShowFailure(context, QStringLiteral("The picture could not be printed: %1").arg(reason));
        return kOutputFailed;
    }
    return 0;
}

int CopyPictures(const std::vector<CPicture*>* pictures, CProject* project)
{
    if (!pictures || pictures->empty() || !project) {
        return kOutputFailed;
    }
    // The clipboard holds one image: the first picture, as PNG so no pixel changes.
    std::string bytes;
    if (!EncodePicture(pictures->front(), *project, LocalFormat(1, *project), bytes)) {
        return kOutputFailed;
    }
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"),
                  QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    QGuiApplication::clipboard()->setMimeData(data); // the clipboard takes it
    return 0;
}

} // namespace delivery
