#pragma once

#include "delivery/delivery_context.h"
#include "delivery/send_dispatcher.h"

// The send dispatcher that the editor window calls: SendToProject with the collaborators
// it was built with.
class CDelivery : public ISendDispatcher
{
public:
    explicit CDelivery(DeliveryContext context) : m_context(std::move(context)) {}

    int SendToProject(CInetComm* comm, const QString& subject, const QString& description,
                      const std::vector<CPicture*>* pictures, const QString& attachmentPath,
                      CProject* project, const CProductVersion* version = nullptr) override;
    QString LastItemId() const override { return m_strLastItemId; }
    bool Kept() const override { return !m_strKept.isEmpty(); }
    int SendKeptAgain(CInetComm* comm) override;
    void LeaveKept() override;
    void DropKept() override;

    const DeliveryContext& Context() const { return m_context; }

private:
    // Delivers the entry `id` of the outbox; it stays kept when that fails.
    int DeliverKept(CInetComm* comm);

    DeliveryContext m_context;
    QString m_strLastItemId;
    QString m_strKept; // the outbox entry of the last failed send, held until the user chose
};
