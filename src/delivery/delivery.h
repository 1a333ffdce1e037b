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

    const DeliveryContext& Context() const { return m_context; }

private:
    DeliveryContext m_context;
    QString m_strLastItemId;
};
