#pragma once

#include <QSize>
#include <QString>
#include <vector>

class CInetComm;
class CPicture;
class CProductVersion;
class CProject;
struct DeliveryContext;

namespace delivery {

// Delivers the pictures to the project: "Email", "Save", "Print" and "Copy" (exact names) go to the
// local outputs; any other project gets an item report posted to "items/create", then every
// picture uploaded in list order, then the attachment when the project allows one. The
// first failure is returned at once; what was created on the service stays there. Shows no
// message itself (the uploads and the local outputs may). `itemId`, when given, receives the
// id of the item created on the service (empty when none was).
int SendToProject(const DeliveryContext& context, CInetComm* comm, const QString& subject,
                  const QString& description, const std::vector<CPicture*>* pictures,
                  const QString& attachmentPath, CProject* project,
                  const CProductVersion* version = nullptr, QString* itemId = nullptr);

// The capture title of the item report: "Zopple", then " - " and the pictures' process
// names, each distinct name once, in list order; empty for a null list.
QString GetBrowserCaps(const std::vector<CPicture*>* pictures);

// The item document's text: the XML declaration directly followed by the `item` element.
QString ItemDocument(const QString& subject, const QString& description,
                     const std::vector<CPicture*>* pictures, const CProject& project,
                     const CProductVersion* version, QSize screen);

// The new item's id in the service's answer: the text before the first "</id>", after the
// last ">" ahead of it; empty when the answer holds no "</id>".
QString ItemIdFromAnswer(const QString& answer);

} // namespace delivery
