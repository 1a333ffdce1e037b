#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

// What the reference service holds, read the way its operator would: its SQLite database,
// opened read-only, and its files. Nothing is asked of it over the network, so a check never
// changes what it checks.
class ServiceState
{
public:
    // The session directory of e2e_session.sh.
    explicit ServiceState(QString sessionDir);

    struct Item
    {
        QString id;
        QString subject;
        QString captureTitle;
        QString screenSize;
        QString project;
        // The stored screenshot files, in upload order.
        QStringList screenshots;
    };

    QStringList Accounts() const;
    QList<Item> Items() const;
    // The idempotency keys the service keeps for an item: its own and its uploads', with
    // what each was for ("items/create" or the upload's path), sorted by key.
    QStringList KeysOf(const QString& itemId) const;

    // The web host's name, and the name under which the same service plays the plug-ins host.
    QString Host() const;
    QString PluginsHost() const;
    // The certificate authority of the service's TLS certificate, for `[Server] cafile`.
    QString CaFile() const;
    QString LogPath() const { return m_dir + "/service.log"; }

    bool Stop() const;
    bool Start() const;
    // Stops the service, drops all it stored and starts it again.
    bool StartFresh() const;

private:
    QJsonArray Query(const QString& sql) const;
    bool Control(const QString& command) const;

    QString m_dir;
};
