#include "delivery/delivery.h"

#include "delivery/outbox/outbox_delivery.h"
#include "delivery/outbox/outbox_store.h"
#include "delivery/send_to_project.h"
#include "service/project.h"

namespace {

bool IsLocalTarget(const QString& name)
{
    return name == QLatin1String("Email") || name == QLatin1String("Save") ||
           name == QLatin1String("Print") || name == QLatin1String("Copy");
}

} // namespace

int CDelivery::SendToProject(CInetComm* comm, const QString& subject, const QString& description,
                             const std::vector<CPicture*>* pictures, const QString& attachmentPath,
                             CProject* project, const CProductVersion* version)
{
    m_strLastItemId.clear();
    DropKept();
    COutboxStore* store = m_context.outbox;
    if (store && comm && project && !IsLocalTarget(project->m_strName)) {
        // Kept on disk before the first byte goes out: whatever happens to the send (or to
        // the program) from here on, it can be finished later.
        auto composed = outbox::Compose(m_context, *comm, subject, description, pictures,
                                        attachmentPath, *project, version);
        if (composed && store->Add(composed->first, composed->second)) {
            m_strKept = composed->first.id;
            store->Hold(m_strKept);
            return DeliverKept(comm);
        }
        // An outbox that cannot be written does not stop the send itself.
    }
    const int r = delivery::SendToProject(m_context, comm, subject, description, pictures,
                                          attachmentPath, project, version, &m_strLastItemId);
    if (r != 0) {
        m_strLastItemId.clear(); // an item whose uploads failed is not worth showing
    }
    return r;
}

int CDelivery::DeliverKept(CInetComm* comm)
{
    COutboxStore* store = m_context.outbox;
    std::optional<OutboxEntry> entry = store ? store->Load(m_strKept) : std::nullopt;
    if (!entry || !comm) {
        m_strKept.clear();
        return 2;
    }
    // The user is right there: a request that heard no answer may be sent again.
    const int r = outbox::Deliver(*store, *entry, *comm, true);
    if (r == 0) {
        store->Release(m_strKept);
        m_strKept.clear();
        m_strLastItemId = entry->itemId;
        return 0;
    }
    return r == outbox::kOtherAccount ? 2 : r;
}

int CDelivery::SendKeptAgain(CInetComm* comm)
{
    m_strLastItemId.clear();
    return m_strKept.isEmpty() ? 2 : DeliverKept(comm);
}

void CDelivery::LeaveKept()
{
    if (COutboxStore* store = m_context.outbox; store && !m_strKept.isEmpty()) {
        store->Release(m_strKept);
        emit store->Changed(); // the outbox may start on it now
    }
    m_strKept.clear();
}

void CDelivery::DropKept()
{
    if (COutboxStore* store = m_context.outbox; store && !m_strKept.isEmpty()) {
        store->Release(m_strKept);
        store->Remove(m_strKept);
    }
    m_strKept.clear();
}
