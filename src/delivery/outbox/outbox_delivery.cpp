#include "delivery/outbox/outbox_delivery.h"

#include "delivery/delivery_context.h"
#include "delivery/outbox/outbox_entry.h"
#include "delivery/outbox/outbox_store.h"
#include "delivery/send_to_project.h"
#include "delivery/upload.h"
#include "platform/profile/profile.h"
#include "service/credentials.h"
#include "service/inet_comm.h"
#include "service/project.h"
#include "settings/profile_keys.h"

#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

namespace outbox {

namespace {

const char kCreatePath[] = "items/create";
// The reference service keeps a key's first answer for 7 days; after that a repeat would be
// a new request. A day's margin for clocks that disagree.
constexpr qint64 kKeyLifetimeSeconds = 6 * 24 * 3600;

CInetComm::Extras Keyed(const QString& key)
{
    CInetComm::Extras extras;
    extras.headers = std::string(kKeyHeader) + ": " + key.toStdString();
    extras.readHeader = kKeyHeader;
    return extras;
}

QSize ScreenSize(const DeliveryContext& context)
{
    if (context.screenSize) {
        return context.screenSize();
    }
    const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? screen->size() * screen->devicePixelRatio() : QSize(0, 0);
}

// A request that was handed over whole and heard nothing back: the service may have acted.
bool Unanswered(int result, const CInetComm::Extras& extras)
{
    return result == 2 && extras.wentOut;
}

} // namespace

QString AccountTag(const QString& user)
{
    if (user.isEmpty()) {
        return {};
    }
    return QString::fromLatin1(QCryptographicHash::hash("quorvel outbox account\n" + user.toUtf8(),
                                                        QCryptographicHash::Sha256)
                                   .toHex());
}

QString CurrentAccount(const CInetComm& comm)
{
    QString user;
    QString password;
    ReadCredentials(*comm.Context().profile, user, password);
    return AccountTag(user);
}

QString CurrentService(const CInetComm& comm)
{
    const int port = settings::ReadInt(*comm.Context().profile, settings::kServerPort);
    return comm.ConfiguredHost() + u':' + QString::number(port);
}

int Deliver(COutboxStore& store, OutboxEntry& entry, CInetComm& comm, bool byUser,
            const StepObserver& observer)
{
    // An entry made before anyone signed in belongs to whoever signs in for it.
    if ((!entry.account.isEmpty() || entry.itemSent) &&
        (entry.account != CurrentAccount(comm) || entry.host != CurrentService(comm))) {
        return kOtherAccount;
    }
    const auto fail = [&](int result) {
        entry.lastResult = result;
        store.Save(entry);
        return result;
    };
    const auto waitForUser = [&] {
        entry.waitsForUser = true;
        return fail(2);
    };
    const auto noteEcho = [&](const CInetComm::Extras& extras, const QString& key) {
        if (!extras.headerValue.empty() && QString::fromStdString(extras.headerValue) == key) {
            store.NoteHonoursKeys(entry.host);
        }
    };
    if (entry.waitsForUser && !byUser) {
        return 2;
    }
    // Whether a request of this entry that went out unanswered may go again on its own.
    const auto keyed = [&] {
        return store.HonoursKeys(entry.host) &&
               entry.created.secsTo(QDateTime::currentDateTimeUtc()) < kKeyLifetimeSeconds;
    };

    if (!entry.itemCreated) {
        if (entry.itemSent && !keyed() && !byUser) {
            return waitForUser();
        }
        if (const int connected = comm.Connect(); connected != 0) {
            return fail(connected);
        }
        // Nothing exists on the service yet: the account and service that accepted the
        // connection (after a sign-in, or on another of the built-in hosts) are the entry's.
        entry.account = CurrentAccount(comm);
        entry.host = CurrentService(comm);
        const bool sentBefore = entry.itemSent;
        entry.itemSent = true;
        entry.waitsForUser = false;
        if (!store.Save(entry)) {
            return fail(2); // not marked as sent: it must not go out
        }
        CInetComm::Extras extras;
        QString answer;
        int created = 0;
        for (int attempt = 0;; ++attempt) {
            extras = Keyed(entry.itemKey);
            created = comm.XmlRequest(HttpVerb::Post, QString::fromLatin1(kCreatePath),
                                      entry.document, answer, extras);
            noteEcho(extras, entry.itemKey);
            // A connection the service had just closed loses the answer; with a key that the
            // service honours, the same request on a fresh connection is a new, safe call.
            if (created == 0 || !Unanswered(created, extras) || attempt > 0 || !keyed()) {
                break;
            }
            comm.CloseConnection();
        }
        if (created != 0) {
            if (!extras.wentOut) {
                entry.itemSent = sentBefore;
            }
            if (Unanswered(created, extras) && !keyed()) {
                return waitForUser();
            }
            return fail(created);
        }
        if (observer) {
            observer(Step::ItemAnswered, 0);
        }
        entry.itemId = delivery::ItemIdFromAnswer(answer);
        entry.itemCreated = true;
        store.Save(entry);
    } else if (const int connected = comm.Connect(); connected != 0) {
        return fail(connected);
    }

    for (std::size_t i = 0; i < entry.uploads.size(); ++i) {
        OutboxUpload& upload = entry.uploads[i];
        if (upload.done) {
            continue;
        }
        if (upload.sent && !keyed() && !byUser) {
            return waitForUser();
        }
        const std::optional<QByteArray> bytes = store.ReadFile(entry.id, upload.file);
        if (!bytes) {
            return waitForUser(); // its picture is gone from the disk: nothing to resend
        }
        const bool sentBefore = upload.sent;
        upload.sent = true;
        entry.waitsForUser = false;
        if (!store.Save(entry)) {
            return fail(2);
        }
        CInetComm::Extras extras;
        int uploaded = 0;
        for (int attempt = 0;; ++attempt) {
            extras = Keyed(upload.key);
            uploaded = delivery::UploadBytes(
                &comm, entry.itemId, upload.fileName,
                std::string_view(upload.contentType.constData(),
                                 static_cast<size_t>(upload.contentType.size())),
                std::string_view(bytes->constData(), static_cast<size_t>(bytes->size())), extras);
            noteEcho(extras, upload.key);
            if (uploaded == 0 || !Unanswered(uploaded, extras) || attempt > 0 || !keyed()) {
                break;
            }
            comm.CloseConnection();
            if (comm.Connect() != 0) {
                break;
            }
        }
        if (uploaded != 0) {
            if (!extras.wentOut) {
                upload.sent = sentBefore;
            }
            if (Unanswered(uploaded, extras) && !keyed()) {
                return waitForUser();
            }
            return fail(uploaded);
        }
        if (observer) {
            observer(Step::UploadAnswered, static_cast<int>(i));
        }
        upload.done = true;
        store.Save(entry);
    }
    entry.lastResult = 0;
    store.Remove(entry.id);
    return 0;
}

std::optional<std::pair<OutboxEntry, std::vector<std::pair<QString, QByteArray>>>>
Compose(const DeliveryContext& context, const CInetComm& comm, const QString& subject,
        const QString& description, const std::vector<CPicture*>* pictures,
        const QString& attachmentPath, const CProject& project, const CProductVersion* version)
{
    OutboxEntry entry;
    entry.created = QDateTime::currentDateTimeUtc();
    entry.account = CurrentAccount(comm);
    entry.host = CurrentService(comm);
    entry.projectName = project.m_strName;
    entry.usePng = project.m_bUsePng;
    entry.jpegCompression = project.m_nJpegCompression;
    entry.isPersonal = project.m_bIsPersonal;
    entry.subject = subject;
    entry.document = delivery::ItemDocument(subject, description, pictures, project, version,
                                            ScreenSize(context));
    entry.itemKey = NewKey();

    std::vector<std::pair<QString, QByteArray>> files;
    if (pictures) {
        int number = 0;
        for (CPicture* picture : *pictures) {
            ++number;
            std::string bytes;
            if (!delivery::EncodeScreenshot(picture, project, bytes)) {
                return std::nullopt;
            }
            OutboxUpload upload;
            upload.file =
                QStringLiteral("picture-%1.%2")
                    .arg(number)
                    .arg(project.m_bUsePng ? QStringLiteral("png") : QStringLiteral("jpg"));
            upload.fileName = delivery::ScreenshotFileName(number, project.m_bUsePng);
            upload.contentType = delivery::ScreenshotContentType(project.m_bUsePng);
            upload.key = NewKey();
            files.emplace_back(upload.file,
                               QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
            entry.uploads.push_back(std::move(upload));
        }
    }
    if (project.m_bAllowAttachments && !attachmentPath.isEmpty()) {
        QFile file(attachmentPath);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        OutboxUpload upload;
        upload.file = QStringLiteral("attachment");
        upload.fileName = attachmentPath.mid(attachmentPath.lastIndexOf(u'/') + 1).toUtf8();
        upload.contentType = "application/octet-stream";
        upload.key = NewKey();
        files.emplace_back(upload.file, file.readAll());
        entry.uploads.push_back(std::move(upload));
    }
    return std::make_pair(std::move(entry), std::move(files));
}

} // namespace outbox
