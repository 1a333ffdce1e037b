#include "delivery/delivery.h"

#include "delivery/send_to_project.h"

int CDelivery::SendToProject(CInetComm* comm, const QString& subject, const QString& description,
                             const std::vector<CPicture*>* pictures, const QString& attachmentPath,
                             CProject* project, const CProductVersion* version)
{
    const int r = delivery::SendToProject(m_context, comm, subject, description, pictures,
                                          attachmentPath, project, version, &m_strLastItemId);
    if (r != 0) {
        m_strLastItemId.clear(); // an item whose uploads failed is not worth showing
    }
    return r;
}
