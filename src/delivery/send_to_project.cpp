/*
 * Routes a delivery by the project's name: four names go to the local outputs, and any other runs
 * against the service in a fixed order. The item is created first, because the uploads need its
 * id, which is cut out of the service's answer; the pictures follow one by one, and the attachment
 * comes last. The first step that gives a non-zero code ends the run, and that code becomes the
 * result. The item's XML is put together here too, from the texts, the picture list, the version
 * and the screen size.
 */
#include "delivery/send_to_project.h"

#include "delivery/delivery_context.h"
#include "delivery/local_outputs.h"
#include "delivery/upload.h"
#include "editor/model/picture.h"
#include "service/inet_comm.h"
#include "service/product_version.h"
#include "service/project.h"
#include "service/xml_document.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

namespace delivery {

namespace {

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

XmlNode AppendText(XmlDocument& document, XmlNode parent, const char* name, const QString& text)
{
    XmlNode element = document.CreateElement(QString::fromLatin1(name));
    SetNodeText(element, text);
    AppendChild(parent, element);
    return element;
}

// A size supplied by the context wins over the real screen. Otherwise Qt's logical size is turned
// into device pixels: 1280x720 at a ratio of 1.5 gives 1920x1080. Without an application object or
// a screen the result is 0x0.
QSize PrimaryScreenSize(const DeliveryContext& context)
{
    if (context.screenSize) {
        return context.screenSize();
    }
    const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? screen->size() * screen->devicePixelRatio() : QSize(0, 0);
}

} // namespace

QString GetBrowserCaps(const std::vector<CPicture*>* pictures)
{
    if (!pictures) {
        return {};
    }
    QStringList names;
    for (const CPicture* picture : *pictures) {
        // A null entry counts as an empty name, so a list holding just one null gives "Zopple - ".
        const QString name = picture ? picture->GetProcessName() : QString();
        if (!names.contains(name)) {
            names.append(name);
        }
    }
    QString caps = QStringLiteral("Zopple");
    if (!pictures->empty()) {
        caps += QStringLiteral(" - ") + names.join(QStringLiteral(", "));
    }
    return caps;
}

QString ItemDocument(const QString& subject, const QString& description,
                     const std::vector<CPicture*>* pictures, const CProject& project,
                     const CProductVersion* version, QSize screen)
{
    XmlDocument document;
    document.CreateWithRoot(QStringLiteral("item"));
    const XmlNode item = document.GetRoot();
    AppendText(document, item, "description", description);
    XmlNode priority = document.CreateElement(QStringLiteral("priority"));
    SetAttribute(priority, QStringLiteral("type"), QStringLiteral("boolean"));
    SetAttribute(priority, QStringLiteral("nil"), QStringLiteral("true"));
    AppendChild(item, priority);
    AppendText(document, item, "subject", subject);
    AppendText(document, item, "browsercaps", GetBrowserCaps(pictures));
    // Counts the entries of the picture list, null ones included; the attachment file is not part
    // of it.
    AppendText(document, item, "attachments",
               QString::number(pictures ? static_cast<qsizetype>(pictures->size()) : 0));
    // Negative sizes are raised to 0 first, since the cast to unsigned would turn -1 into a huge
    // number.
    AppendText(document, item, "screen_size",
               QStringLiteral("%1x%2")
                   .arg(static_cast<unsigned>(std::max(screen.width(), 0)))
                   .arg(static_cast<unsigned>(std::max(screen.height(), 0))));
    if (version) {
        AppendText(document, item, "product_version_id", QString::number(version->m_nId));
    }
    XmlNode projectNode = document.CreateElement(QStringLiteral("project"));
    AppendChild(item, projectNode);
    AppendText(document, projectNode, "name", project.m_strName);
    return QString::fromLatin1(kDeclaration) + GetXml(item);
}

QString ItemIdFromAnswer(const QString& answer)
{
    const qsizetype end = answer.indexOf(QStringLiteral("</id>"));
    if (end < 0) {
        return {};
    }
    // For "<item><id>42</id></item>" the cut leaves "<item><id>42", and what follows its last ">"
    // is "42". With no ">" at all, lastIndexOf gives -1 and the whole cut is returned.
    const QString cut = answer.left(end);
    return cut.mid(cut.lastIndexOf(QLatin1Char('>')) + 1);
}

int SendToProject(const DeliveryContext& context, CInetComm* comm, const QString& subject,
                  const QString& description, const std::vector<CPicture*>* pictures,
                  const QString& attachmentPath, CProject* project, const CProductVersion* version,
                  QString* createdItem)
{
    // Cleared before the first return, so an id from an earlier call can't survive a local
    // delivery or a failure.
    if (createdItem) {
        createdItem->clear();
    }
    if (!project) {
        return 2;
    }
    const QString& name = project->m_strName;
    if (name == QLatin1String("Email")) {
        return EmailPictures(context, pictures, subject, description, project);
    }
    if (name == QLatin1String("Save")) {
        return SavePictures(context, pictures, project);
    }
    if (name == QLatin1String("Print")) {
        return PrintPictures(context, pictures, project);
    }
    if (name == QLatin1String("Copy")) {
        return CopyPictures(pictures, project);
    }
    // Checked only after the local names, which therefore work without a connection object.
    if (!comm) {
        return 2;
    }

    const QString document =
        ItemDocument(subject, description, pictures, *project, version, PrimaryScreenSize(context));
    QString answer;
    const int created =
        comm->XmlRequest(HttpVerb::Post, QStringLiteral("items/create"), document, answer);
    if (created != 0) {
        return created;
    }
    const QString itemId = ItemIdFromAnswer(answer);
    // Handed over before the uploads start, so the caller knows the item even when one of them
    // fails.
    if (createdItem) {
        *createdItem = itemId;
    }

    if (pictures) {
        int number = 0;
        for (CPicture* picture : *pictures) {
            // Numbers start at 1, so the first picture gets the file name with 1 in it, even when
            // it is the only one.
            const int uploaded = UploadScreenshot(comm, itemId, picture, project, ++number);
            if (uploaded != 0) {
                return uploaded;
            }
        }
    }
    if (project->m_bAllowAttachments && !attachmentPath.isEmpty()) {
        return UploadAttachment(comm, itemId, attachmentPath);
    }
    return 0;
}

} // namespace delivery
