/*
 * Reads the service's state from its session directory and starts or stops it through the session
 * script. Accounts, Items and KeysOf each build SQL for Query, which runs the sqlite3 command and
 * parses its JSON output. Nothing is cached, so tests can call these methods repeatedly until a
 * change shows up. Control is the shared path for the methods that change whether the service runs
 * or what it holds.
 */
#include "e2e/service_state.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// Takes the whole file and strips the white space around it, so a final newline does not end up in
// a host name. A missing file gives an empty string.
QString ReadLine(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

} // namespace

ServiceState::ServiceState(QString sessionDir) : m_dir(std::move(sessionDir)) {}

// Returns one object per row, keyed by column name or alias. No rows and a failed query both give
// an empty array; the failure also logs a warning.
QJsonArray ServiceState::Query(const QString& sql) const
{
    QProcess sqlite;
    sqlite.start("sqlite3", {"-readonly", "-json", m_dir + "/service/quorvel.sqlite", sql});
    if (!sqlite.waitForFinished(10000) || sqlite.exitCode() != 0) {
        qWarning("sqlite3: %s", sqlite.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(sqlite.readAllStandardOutput()).array();
}

QStringList ServiceState::KeysOf(const QString& itemId) const
{
    QStringList keys;
    bool isNumber = false;
    // The id becomes part of the SQL text, so anything that does not parse as an integer is turned
    // away with an empty list.
    itemId.toLongLong(&isNumber);
    if (!isNumber) {
        return keys;
    }
    for (const QJsonValue& row : Query("SELECT key, target FROM idempotency_keys WHERE item_id = " +
                                       itemId + " ORDER BY key")) {
        keys << row.toObject().value("key").toString() + " " +
                    row.toObject().value("target").toString();
    }
    return keys;
}

QStringList ServiceState::Accounts() const
{
    QStringList logins;
    for (const QJsonValue& row : Query("SELECT login FROM accounts ORDER BY id")) {
        logins << row.toObject().value("login").toString();
    }
    return logins;
}

// The aliases matter because the JSON keys are taken from them. An item without a matching project
// row is not listed. Screenshots come from one further query per item, so three items take four
// sqlite3 runs, and an item can be seen before its upload has arrived.
QList<ServiceState::Item> ServiceState::Items() const
{
    QList<Item> items;
    for (const QJsonValue& value :
         Query("SELECT items.id AS id, subject, browsercaps, screen_size, projects.name AS project"
               " FROM items JOIN projects ON projects.id = items.project_id ORDER BY items.id")) {
        const QJsonObject row = value.toObject();
        Item item;
        item.id = QString::number(row.value("id").toInteger());
        item.subject = row.value("subject").toString();
        item.captureTitle = row.value("browsercaps").toString();
        item.screenSize = row.value("screen_size").toString();
        item.project = row.value("project").toString();
        for (const QJsonValue& shot :
             Query("SELECT stored_name FROM files WHERE screenshot = 1 AND item_id = " + item.id +
                   " ORDER BY id")) {
            item.screenshots << m_dir + "/service/store/files/" +
                                    shot.toObject().value("stored_name").toString();
        }
        items << item;
    }
    return items;
}

QString ServiceState::Host() const
{
    return ReadLine(m_dir + "/service.host");
}

QString ServiceState::PluginsHost() const
{
    return ReadLine(m_dir + "/service.plugins");
}

QString ServiceState::CaFile() const
{
    return m_dir + "/service/tls/ca.pem";
}

// Waits for the script, so true means that it finished within 30 seconds with exit code 0. The
// exit status is checked first because the code means nothing after a crash.
bool ServiceState::Control(const QString& command) const
{
    QProcess script;
    script.start(qEnvironmentVariable("QUORVEL_E2E_SESSION_SCRIPT"), {command, m_dir});
    return script.waitForFinished(30000) && script.exitStatus() == QProcess::NormalExit &&
           script.exitCode() == 0;
}

bool ServiceState::Stop() const
{
    return Control("service-stop");
}

bool ServiceState::Start() const
{
    return Control("service-start");
}

bool ServiceState::StartFresh() const
{
    return Control("service-fresh");
}
