#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace screen {

// Receives the Response signal of one portal request (org.freedesktop.portal.Request).
class PortalRequest : public QObject
{
    Q_OBJECT

public:
    QString portal; // the unique name of the portal's connection: answers come from there
    bool answered = false;
    uint response = 2;
    QVariantMap results;

signals:
    void Answered();

public slots:
    void Response(uint response, const QVariantMap& results, const QDBusMessage& message);
};

} // namespace screen
