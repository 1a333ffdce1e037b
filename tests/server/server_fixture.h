#pragma once

#include "main/server_app.h"
#include "platform/http/http_connection.h"
#include "platform/http/http_request.h"
#include "platform/http/http_session.h"
#include "platform/http/memory_body_source.h"
#include "server/storage/pg_test_database.h"
#include "service/inet_comm.h"
#include "service/service_fixture.h"
#include "storage/storage.h"
#include "thumbs/thumbnailer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtGlobal>
#include <memory>
#include <mutex>
#include <string>

// The real service on loopback (plain HTTP and TLS on ports the system picks, data in a
// temporary directory), and a client profile for the program's own service code that
// reaches it: host 127.0.0.1 on "port" 80 and the fixed ports 443 (sign-up) and 80 of the
// plug-ins host mapped onto the service's ports, with its certificate trusted. With
// QUORVEL_TEST_STORAGE=postgresql the service keeps its data in a fresh database of the
// tests' PostgreSQL cluster instead of SQLite.
struct ServerFixture
{
    QTemporaryDir dataDir;
    std::unique_ptr<qs::ServerApp> app;
    ServiceFixture client;
    std::vector<std::string> logged; // read it while no request is on its way
    std::mutex logMutex;

    explicit ServerFixture(qs::ServerSettings settings = {})
    {
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            qunsetenv(name);
        }
        settings.address = "127.0.0.1";
        settings.httpPort = 0;
        settings.httpsPort = 0;
        settings.dataDir = dataDir.path().toStdString();
        if (qgetenv("QUORVEL_TEST_STORAGE") == "postgresql") {
            settings.database = FreshPgDatabase();
            database = settings.database;
        }
        settings.log = [this](const std::string& line) {
            std::lock_guard lock(logMutex);
            logged.push_back(line);
        };
        app = std::make_unique<qs::ServerApp>(settings);
        std::string error;
        started = app->Start(error);
        startError = error;
        settings::WriteString(client.profile, settings::kServerCaFile,
                              QString::fromStdString(app->CaFile()));
        UsePlainHttp();
        settings::WriteString(client.profile, settings::kUpdateHost,
                              QStringLiteral("plugins.localhost"));
    }

    bool started = false;
    std::string startError;
    std::string database; // the service's --database, empty for SQLite

    int HttpPort() const { return app->HttpPort(); }
    int HttpsPort() const { return app->HttpsPort(); }
    qs::Storage& Storage() { return app->Storage(); }

    // What the service keeps of a stored file apart from its row, on either back end: in
    // DATA/store/files on SQLite, in the database on PostgreSQL.
    bool BytesKept(const qs::StoredFile& file) { return Storage().ReadFile(file).has_value(); }
    // The file's thumbnail; empty when it has none.
    QByteArray Thumbnail(const qs::StoredFile& file)
    {
        const std::optional<qs::FileContent> thumb = Storage().ReadThumbnail(file);
        if (!thumb) {
            return {};
        }
        if (thumb->path.empty()) {
            return QByteArray::fromStdString(thumb->bytes);
        }
        QFile in(QString::fromStdString(thumb->path));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // Removes every thumbnail, as if the screenshots had been stored before thumbnails
    // were made.
    bool DropThumbnails()
    {
        if (!database.empty()) {
            return PgExec(database, "DELETE FROM file_thumbnails");
        }
        QDir files(dataDir.filePath(QStringLiteral("store/files")));
        bool ok = true;
        for (const QString& name : files.entryList({QStringLiteral("*.thumb.jpg")})) {
            ok = files.remove(name) && ok;
        }
        return ok;
    }
    // How many stored files have their bytes kept (the files' rows aside).
    int FilesWithBytes()
    {
        if (database.empty()) {
            return static_cast<int>(
                QDir(dataDir.filePath(QStringLiteral("store/files")))
                    .entryList({QStringLiteral("????????????????????????????????")}, QDir::Files)
                    .size());
        }
        PGconn* c = PQconnectdb(database.c_str());
        PGresult* r = PQstatus(c) == CONNECTION_OK
                          ? PQexec(c, "SELECT COUNT(DISTINCT file_id) FROM file_chunks")
                          : nullptr;
        const int n =
            r && PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r, 0, 0)) : -1;
        PQclear(r);
        PQfinish(c);
        return n;
    }

    // The profile's service host: plain HTTP, or TLS through the fixed port 443.
    void UsePlainHttp() { client.Configure(QStringLiteral("127.0.0.1"), 80); }
    void UseTls() { client.Configure(QStringLiteral("localhost"), 443); }

    ServiceContext Context()
    {
        ServiceContext context;
        context.profile = &client.profile;
        context.messages = &client.messages;
        context.signIn = &client.signIn;
        context.proxyPrompt = &client.proxy;
        context.hosts = {{QStringLiteral("127.0.0.1"), 80}, {QStringLiteral("localhost"), 80}};
        context.hasNetwork = [] { return true; };
        context.limits.connectSeconds = 5;
        const std::string http = std::to_string(HttpPort());
        const std::string https = std::to_string(HttpsPort());
        context.connectTo = {"127.0.0.1:80:127.0.0.1:" + http, "localhost:80:127.0.0.1:" + http,
                             "plugins.localhost:80:127.0.0.1:" + http,
                             "127.0.0.1:443:127.0.0.1:" + https,
                             "localhost:443:127.0.0.1:" + https};
        return context;
    }

    std::unique_ptr<CInetComm> Comm() { return std::make_unique<CInetComm>(Context()); }
};

inline const char kBoundary[] = "----------hhhhhhhhddddddsssssss";

// The upload body the program sends for one file of an item.
inline std::string UploadBody(const std::string& itemId, const std::string& fileName,
                              const std::string& contentType, const std::string& bytes)
{
    const std::string b = kBoundary;
    return "--" + b + "\r\nContent-Disposition: form-data; name=\"item_id\"\r\n\r\n" + itemId +
           "\r\n--" + b +
           "\r\nContent-Disposition: form-data; name=\"screenshot_file\"; filename=\"" + fileName +
           "\"\r\nContent-Type: " + contentType + "\r\n\r\n" + bytes + "\r\n--" + b + "--\r\n";
}

// Posts an upload on the client's open connection, relying on the authentication that the
// request before it established, as the program's upload does. The answer's status, or 0
// on a transport failure.
inline int PostUpload(CInetComm& comm, const std::string& body)
{
    std::unique_ptr<HttpRequest> request =
        comm.OpenRequest(HttpVerb::Post, QStringLiteral("items/uploadss"));
    if (!request) {
        return -1;
    }
    request->AddRequestHeaders(
        "Accept:text/xml\nContent-Type:multipart/form-data; boundary=" + std::string(kBoundary) +
        "\nContent-Length:" + std::to_string(body.size()));
    MemoryBodySource source(body);
    if (!request->SendStream(source, body.size())) {
        return 0;
    }
    return request->Status();
}

// The item document the program posts to "items/create".
inline QString ItemDocument(const QString& subject, const QString& project,
                            const QString& caps = QStringLiteral("Zopple - xterm"))
{
    auto esc = [](QString s) { return s.toHtmlEscaped(); };
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><item><description/>"
                          "<priority type=\"boolean\" nil=\"true\"/><subject>") +
           esc(subject) + QStringLiteral("</subject><browsercaps>") + esc(caps) +
           QStringLiteral("</browsercaps><attachments>1</attachments><screen_size>1280x1024"
                          "</screen_size><project><name>") +
           esc(project) + QStringLiteral("</name></project></item>");
}

// The item id as the program takes it from the answer.
inline QString ItemIdOf(const QString& answer)
{
    const qsizetype end = answer.indexOf(QStringLiteral("</id>"));
    if (end < 0) {
        return QString();
    }
    const QString cut = answer.left(end);
    return cut.mid(cut.lastIndexOf(QLatin1Char('>')) + 1);
}

// A small real PNG of one colour.
inline std::string SolidPng(int width, int height, QRgb rgb)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(rgb);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}
