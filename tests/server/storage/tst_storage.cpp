// The storage interface on both back ends, one table of cases for each: SQLite with the
// files in the data directory, and PostgreSQL (the tests' private cluster) with the files
// in the database. Where two service processes must agree (codes, sessions, reset links),
// two storages are opened on the same data, as two processes would.

#include "server/storage/pg_test_database.h"
#include "storage/storage_factory.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <fstream>
#include <openssl/evp.h>
#include <sstream>
#include <thread>

namespace {

std::string Sha256(const std::string& bytes)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &size, EVP_sha256(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += digits[md[i] >> 4];
        hex += digits[md[i] & 15];
    }
    return hex;
}

// The data of one case on one back end; Open may be called again for a second "process".
class Backend
{
public:
    explicit Backend(const QString& kind) : m_postgres(kind == QLatin1String("postgresql"))
    {
        if (m_postgres) {
            m_name = FreshPgDatabaseName();
            m_database = m_name.empty() ? m_name : PgAddress(m_name);
        }
    }
    // Why the case cannot run here (no cluster outside CTest), or empty.
    std::string Missing() const
    {
        return m_postgres && PgTestHost().empty() ? "no PostgreSQL cluster (run it with ctest)"
                                                  : "";
    }
    bool Postgres() const { return m_postgres; }
    const std::string& DatabaseName() const { return m_name; }
    std::string Dir() const { return m_dir.path().toStdString(); }
    std::unique_ptr<qs::Storage> Open()
    {
        std::string error;
        auto storage = qs::OpenStorage(m_database, m_dir.path().toStdString(), error);
        if (!storage) {
            qWarning("%s", error.c_str());
        }
        return storage;
    }

private:
    bool m_postgres;
    QTemporaryDir m_dir;
    std::string m_name;
    std::string m_database;
};

#define OPEN_BACKEND(b, s)                                                                         \
    QFETCH(QString, backend);                                                                      \
    Backend b(backend);                                                                            \
    if (!b.Missing().empty()) {                                                                    \
        QSKIP(b.Missing().c_str());                                                                \
    }                                                                                              \
    std::unique_ptr<qs::Storage> s = b.Open();                                                     \
    QVERIFY(s)

void AddBackends()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

qs::Project Personal()
{
    qs::Project p;
    p.name = "Personal";
    p.isPersonal = true;
    return p;
}

std::int64_t AddAccount(qs::Storage& s, const std::string& login)
{
    qs::Account a;
    a.login = login;
    a.email = login + "@example.com";
    a.passwordHash = "hash";
    a.ha1Md5 = "md5";
    a.ha1Sha256 = "sha";
    a.created = 1000;
    return s.CreateAccount(a, Personal());
}

std::int64_t AddItem(qs::Storage& s, std::int64_t account, const std::string& subject)
{
    qs::Item item;
    item.accountId = account;
    item.projectId = s.Projects(account).at(0).id;
    item.subject = subject;
    item.description = "d";
    item.browserCaps = "Zopple - xterm";
    item.screenSize = "1280x1024";
    item.created = 2000;
    return s.CreateItem(item);
}

std::string ContentOf(const qs::FileContent& content)
{
    if (content.path.empty()) {
        return content.bytes;
    }
    std::ifstream in(content.path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// A file of `bytes` on `item`, stored as an upload stores it.
qs::StoredFile StoreFile(qs::Storage& s, std::int64_t item, const std::string& bytes,
                         std::int64_t created, bool screenshot = true)
{
    const std::unique_ptr<qs::FileUpload> upload = s.BeginFile();
    upload->Write(bytes);
    qs::StoredFile file;
    file.itemId = item;
    file.screenshot = screenshot;
    file.fileName = "f";
    file.contentType = screenshot ? "image/png" : "application/octet-stream";
    file.created = created;
    file.id = upload->Record(file);
    return file;
}

// What a keyed request of `account` asks the key `key` to keep.
qs::KeyedAnswer Keyed(std::int64_t account, const std::string& key, std::int64_t created,
                      const std::string& target = "/items/create")
{
    qs::KeyedAnswer k;
    k.accountId = account;
    k.key = key;
    k.target = target;
    k.fingerprint = "f-" + key;
    k.status = 200;
    k.created = created;
    return k;
}

qs::Item NewItem(qs::Storage& s, std::int64_t account, const std::string& subject)
{
    qs::Item item;
    item.accountId = account;
    item.projectId = s.Projects(account).at(0).id;
    item.subject = subject;
    item.created = 2000;
    return item;
}

// The answer a keyed write keeps: it names the new row.
std::string AnswerNaming(std::int64_t id)
{
    return "<id>" + std::to_string(id) + "</id>";
}

} // namespace

class TestStorage : public QObject
{
    Q_OBJECT

private slots:
    void accounts_data() { AddBackends(); }
    void accounts()
    {
        OPEN_BACKEND(b, s);
        const std::int64_t ann = AddAccount(*s, "ann");
        QVERIFY(ann > 0);
        QCOMPARE(AddAccount(*s, "ann"), std::int64_t(0)); // taken: an answer, not a fault
        const std::int64_t bob = AddAccount(*s, "bob");
        QVERIFY(bob > ann);
        const auto found = s->FindAccount("ann");
        QVERIFY(found);
        QCOMPARE(found->id, ann);
        QCOMPARE(found->email, std::string("ann@example.com"));
        QCOMPARE(found->ha1Sha256, std::string("sha"));
        QCOMPARE(found->created, std::int64_t(1000));
        QVERIFY(!s->FindAccount("Ann"));
        QCOMPARE(s->AccountById(bob)->login, std::string("bob"));
        QVERIFY(!s->AccountById(bob + 100));
        const std::vector<qs::Account> all = s->Accounts();
        QCOMPARE(all.size(), std::size_t(2));
        QCOMPARE(all[0].login, std::string("ann"));
        // A taken login left no half-made account behind: one personal project each.
        QCOMPARE(s->Projects(ann).size(), std::size_t(1));
        QVERIFY(s->Projects(ann)[0].isPersonal);
    }

    void projectsWithVersions_data() { AddBackends(); }
    void projectsWithVersions()
    {
        OPEN_BACKEND(b, s);
        const std::int64_t ann = AddAccount(*s, "ann");
        qs::Project bugs;
        bugs.accountId = ann;
        bugs.name = "Bugs <&>";
        bugs.usePng = false;
        bugs.jpegCompression = 70;
        bugs.allowAttachments = true;
        const std::int64_t id = s->AddProject(bugs);
        QVERIFY(id > 0);
        const std::int64_t v2 = s->AddProductVersion(id, "Quorvel 1.5");
        const std::int64_t v1 = s->AddProductVersion(id, "Quorvel 1.6 'x'");
        QVERIFY(v2 > 0 && v1 > v2);
        const std::vector<qs::Project> projects = s->Projects(ann);
        QCOMPARE(projects.size(), std::size_t(2));
        QCOMPARE(projects[1].name, bugs.name);
        QVERIFY(!projects[1].usePng);
        QCOMPARE(projects[1].jpegCompression, 70);
        QVERIFY(projects[1].allowAttachments);
        QVERIFY(!projects[1].isPersonal);
        QCOMPARE(projects[1].versions.size(), std::size_t(2));
        QCOMPARE(projects[1].versions[1].fullName, std::string("Quorvel 1.6 'x'"));
        QVERIFY(projects[0].versions.empty());
        const auto one = s->ProjectById(id);
        QVERIFY(one);
        QCOMPARE(one->versions.size(), std::size_t(2));
        QCOMPARE(one->versions[0].id, v2);
        QVERIFY(!s->ProjectById(id + 100));
        // A project of no account is refused by the database itself.
        bugs.accountId = ann + 100;
        QCOMPARE(s->AddProject(bugs), std::int64_t(0));
    }

    void itemsNewestFirst_data() { AddBackends(); }
    void itemsNewestFirst()
    {
        OPEN_BACKEND(b, s);
        const std::int64_t ann = AddAccount(*s, "ann");
        const std::int64_t bob = AddAccount(*s, "bob");
        const std::int64_t first = AddItem(*s, ann, "first");
        const std::int64_t other = AddItem(*s, bob, "bob's");
        const std::int64_t last = AddItem(*s, ann, "last");
        QVERIFY(first > 0 && other > first && last > other);
        const std::vector<qs::Item> anns = s->Items(ann, 10);
        QCOMPARE(anns.size(), std::size_t(2));
        QCOMPARE(anns[0].id, last);
        QCOMPARE(anns[1].subject, std::string("first"));
        QCOMPARE(s->Items(0, 10).size(), std::size_t(3));
        QCOMPARE(s->Items(0, 2).size(), std::size_t(2));
        const auto item = s->ItemById(first);
        QVERIFY(item);
        QCOMPARE(item->browserCaps, std::string("Zopple - xterm"));
        QCOMPARE(item->productVersionId, std::int64_t(0));
        QVERIFY(!s->ItemById(last + 100));
    }

    void filesStoredWithTheirRow_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("size");
        for (const char* backend : {"sqlite", "postgresql"}) {
            // Empty, small, exactly one chunk of the database, several chunks and a part.
            for (int size : {0, 10, 1 << 20, (5 << 20) / 2}) {
                QTest::addRow("%s, %d bytes", backend, size)
                    << QString::fromLatin1(backend) << size;
            }
        }
    }
    void filesStoredWithTheirRow()
    {
        QFETCH(int, size);
        OPEN_BACKEND(b, s);
        const std::int64_t item = AddItem(*s, AddAccount(*s, "ann"), "s");
        std::string bytes(static_cast<std::size_t>(size), '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>((i * 7919) >> 3);
        }
        const std::unique_ptr<qs::FileUpload> upload = s->BeginFile();
        // In uneven pieces, as a request body arrives.
        for (std::size_t at = 0; at < bytes.size(); at += 65521) {
            QVERIFY(upload->Write(std::string_view(bytes).substr(at, 65521)));
        }
        QCOMPARE(upload->Size(), std::uint64_t(bytes.size()));
        qs::StoredFile file;
        file.itemId = item;
        file.screenshot = false;
        file.fileName = "notes \"1\".txt";
        file.contentType = "application/octet-stream";
        file.created = 3000;
        const std::int64_t id = upload->Record(file);
        QVERIFY(id > 0);
        QCOMPARE(file.size, std::int64_t(size));
        QCOMPARE(file.sha256, Sha256(bytes));
        QCOMPARE(file.storedName.size(), std::size_t(32));

        // As a second process sees it.
        std::unique_ptr<qs::Storage> other = b.Open();
        QVERIFY(other);
        const std::vector<qs::StoredFile> files = other->Files(item);
        QCOMPARE(files.size(), std::size_t(1));
        QCOMPARE(files[0].id, id);
        QCOMPARE(files[0].fileName, file.fileName);
        QVERIFY(!files[0].screenshot);
        QCOMPARE(files[0].sha256, file.sha256);
        QCOMPARE(other->FileById(id)->size, std::int64_t(size));
        QVERIFY(other->FileRecorded(file.storedName));
        QVERIFY(!other->FileRecorded(std::string(32, 'a')));
        const std::optional<qs::FileContent> content = other->ReadFile(files[0]);
        QVERIFY(content);
        QVERIFY(ContentOf(*content) == bytes);
        QCOMPARE(other->IntegrityCheck(), std::string("ok"));
    }

    // The row of a file for an item that is not there is refused: a fault of the store,
    // and neither the row nor the bytes stay.
    void fileOfNoItemLeavesNothing_data() { AddBackends(); }
    void fileOfNoItemLeavesNothing()
    {
        OPEN_BACKEND(b, s);
        const std::unique_ptr<qs::FileUpload> upload = s->BeginFile();
        QVERIFY(upload->Write("bytes"));
        qs::StoredFile file;
        file.itemId = 999;
        file.contentType = "image/png";
        QVERIFY_THROWS_EXCEPTION(qs::StorageError, upload->Record(file));
        QVERIFY(!s->FileRecorded(file.storedName));
        QVERIFY(s->Files(999).empty());
        QCOMPARE(s->SweepFiles(), 0);
    }

    // A code made by one process is used once, by whichever process gets it first.
    void codeUsedOnceAcrossProcesses_data() { AddBackends(); }
    void codeUsedOnceAcrossProcesses()
    {
        OPEN_BACKEND(b, s);
        std::unique_ptr<qs::Storage> other = b.Open();
        QVERIFY(other);
        const std::int64_t ann = AddAccount(*s, "ann");
        const std::int64_t now = time(nullptr);
        const std::string code(64, 'c');
        QVERIFY(s->PutCode(code, ann, now + 60));
        QVERIFY(!s->PutCode(code, ann, now + 60)); // the same hash twice: refused
        QVERIFY(s->PutCode(std::string(64, 'e'), ann, now - 1));
        QVERIFY(!other->TakeCode(std::string(64, 'e'), now)); // expired

        std::atomic<int> won{0};
        std::vector<std::thread> racers;
        for (int i = 0; i < 8; ++i) {
            qs::Storage* by = i % 2 ? other.get() : s.get();
            racers.emplace_back([&, by] {
                if (by->TakeCode(code, now) == ann) {
                    ++won;
                }
            });
        }
        for (std::thread& t : racers) {
            t.join();
        }
        QCOMPARE(won.load(), 1);

        QVERIFY(s->PutCode(std::string(64, 'd'), ann, now + 60));
        other->DropCodes(ann);
        QVERIFY(!s->TakeCode(std::string(64, 'd'), now));
    }

    void sessionsAcrossProcesses_data() { AddBackends(); }
    void sessionsAcrossProcesses()
    {
        OPEN_BACKEND(b, s);
        std::unique_ptr<qs::Storage> other = b.Open();
        QVERIFY(other);
        const std::int64_t ann = AddAccount(*s, "ann");
        const std::int64_t now = time(nullptr);
        QVERIFY(s->PutSession("form", qs::WebSession{ann, "csrf1", now + 60, false}));
        QVERIFY(s->PutSession("code", qs::WebSession{ann, "csrf2", now + 60, true}));
        QVERIFY(s->PutSession("old", qs::WebSession{ann, "csrf3", now - 1, false}));
        const auto seen = other->FindSession("code", now);
        QVERIFY(seen);
        QCOMPARE(seen->accountId, ann);
        QCOMPARE(seen->csrf, std::string("csrf2"));
        QVERIFY(seen->viaCode);
        QVERIFY(!other->FindSession("old", now));
        QVERIFY(!other->FindSession("none", now));
        other->DropCodeSessions(ann); // sign-out of the program
        QVERIFY(!s->FindSession("code", now));
        QVERIFY(s->FindSession("form", now));
        other->DropSession("form");
        QVERIFY(!s->FindSession("form", now));
    }

    void resetLinks_data() { AddBackends(); }
    void resetLinks()
    {
        OPEN_BACKEND(b, s);
        std::unique_ptr<qs::Storage> other = b.Open();
        QVERIFY(other);
        const std::int64_t ann = AddAccount(*s, "ann");
        const std::int64_t now = time(nullptr);
        for (const char* token : {"r1", "r2", "r3"}) {
            QVERIFY(s->PutReset(token, ann, now + 3600, 3));
        }
        QVERIFY(!other->PutReset("r4", ann, now + 3600, 3)); // three live ones already
        QVERIFY(other->PutReset("r5", ann, now + 3600, 0));  // the operator's: no limit
        QCOMPARE(other->PeekReset("r1", now), std::optional<std::int64_t>(ann));
        QCOMPARE(other->TakeReset("r1", now), std::optional<std::int64_t>(ann));
        QVERIFY(!s->TakeReset("r1", now)); // once
        QVERIFY(!s->PeekReset("r1", now));
        QVERIFY(!s->PeekReset("r2", now + 7200)); // expired

        // A new password ends every session, code and reset link of the account.
        QVERIFY(s->PutSession("web", qs::WebSession{ann, "c", now + 60, false}));
        QVERIFY(s->PutCode(std::string(64, 'c'), ann, now + 60));
        QVERIFY(other->SetPassword(ann, "new", "m", "s"));
        QVERIFY(!s->FindSession("web", now));
        QVERIFY(!s->TakeCode(std::string(64, 'c'), now));
        QVERIFY(!s->PeekReset("r2", now));
        QCOMPARE(s->FindAccount("ann")->passwordHash, std::string("new"));
        QVERIFY(!s->SetPassword(ann + 100, "x", "y", "z"));
    }

    void settings_data() { AddBackends(); }
    void settings()
    {
        OPEN_BACKEND(b, s);
        std::unique_ptr<qs::Storage> other = b.Open();
        QVERIFY(other);
        QCOMPARE(s->Setting("announced_version"), std::string());
        QVERIFY(s->SetSetting("announced_version", "1.6.0.0"));
        QVERIFY(other->SetSetting("announced_version", "1.7.0.0"));
        QCOMPARE(s->Setting("announced_version"), std::string("1.7.0.0"));
        QVERIFY(!s->Setting("started").empty()); // written by the start's write check
    }

    // A connection the server ended is a StorageError (503 for the client), never an
    // answer; the next operation connects again.
    void lostConnectionIsAFault()
    {
        Backend b(QStringLiteral("postgresql"));
        if (!b.Missing().empty()) {
            QSKIP(b.Missing().c_str());
        }
        std::unique_ptr<qs::Storage> s = b.Open();
        QVERIFY(s);
        const std::int64_t ann = AddAccount(*s, "ann");
        QVERIFY(PgDropConnections(PgAddress(b.DatabaseName())));
        QVERIFY_THROWS_EXCEPTION(qs::StorageError, s->FindAccount("ann"));
        QCOMPARE(s->FindAccount("ann")->id, ann);
    }

    // Deleting a file, an item or an account takes their rows at once, leaves other
    // accounts alone, and hands back the stored names whose bytes (and thumbnails) go; the
    // quota's and the upload rate's figures follow.
    void deletingFilesItemsAndAccounts_data() { AddBackends(); }
    void deletingFilesItemsAndAccounts()
    {
        OPEN_BACKEND(b, s);
        const std::int64_t ann = AddAccount(*s, "ann");
        const std::int64_t bob = AddAccount(*s, "bob");
        const std::int64_t first = AddItem(*s, ann, "first");
        const std::int64_t second = AddItem(*s, ann, "second");
        const qs::StoredFile shot = StoreFile(*s, first, std::string(3000, 's'), 100);
        const qs::StoredFile notes = StoreFile(*s, first, std::string(500, 'n'), 200, false);
        const qs::StoredFile late = StoreFile(*s, second, std::string(40, 'l'), 300);
        const qs::StoredFile bobs = StoreFile(*s, AddItem(*s, bob, "b"), std::string(7, 'b'), 300);
        QVERIFY(shot.id > 0 && notes.id > 0 && late.id > 0 && bobs.id > 0);
        QCOMPARE(s->AccountBytes(ann), std::int64_t(3540));
        QCOMPARE(s->AccountBytes(bob), std::int64_t(7));
        QCOMPARE(s->AccountBytes(999), std::int64_t(0));
        QCOMPARE(s->FilesSince(ann, 0), std::int64_t(3));
        QCOMPARE(s->FilesSince(ann, 200), std::int64_t(2)); // `since` itself counts
        QCOMPARE(s->FilesSince(ann, 301), std::int64_t(0));

        // A thumbnail is seen by every process and goes with its file.
        QVERIFY(s->PutThumbnail(shot, "thumbnail bytes"));
        std::unique_ptr<qs::Storage> other = b.Open();
        QVERIFY(other);
        QCOMPARE(ContentOf(*other->ReadThumbnail(shot)), std::string("thumbnail bytes"));
        QVERIFY(!other->ReadThumbnail(late));

        QVERIFY(s->DeleteFile(shot.id));
        QVERIFY(!s->DeleteFile(shot.id));
        s->RemoveStored(shot.storedName);
        QVERIFY(!other->FileById(shot.id));
        QVERIFY(!other->ReadFile(shot));
        QVERIFY(!other->ReadThumbnail(shot));
        QVERIFY(!s->PutThumbnail(shot, "too late")); // deleted while it was being made
        QCOMPARE(s->AccountBytes(ann), std::int64_t(540));

        QCOMPARE(s->DeleteItem(first), std::vector<std::string>{notes.storedName});
        QVERIFY(s->DeleteItem(first).empty());
        QVERIFY(!other->ItemById(first));
        QVERIFY(other->Files(first).empty());

        s->PutSession(std::string(64, 'a'), qs::WebSession{ann, "c", 9999999999, false});
        QCOMPARE(s->DeleteAccount(ann), std::vector<std::string>{late.storedName});
        QVERIFY(s->DeleteAccount(ann).empty());
        QVERIFY(!other->FindAccount("ann"));
        QVERIFY(!other->ItemById(second));
        QVERIFY(other->Projects(ann).empty());
        QVERIFY(!other->FindSession(std::string(64, 'a'), 0));
        QCOMPARE(other->AccountBytes(ann), std::int64_t(0));
        // The other account keeps all it has.
        QCOMPARE(other->AccountBytes(bob), std::int64_t(7));
        QCOMPARE(ContentOf(*other->ReadFile(bobs)), std::string(7, 'b'));
        QVERIFY(AddAccount(*s, "ann") > 0); // the login is free again
        QCOMPARE(other->IntegrityCheck(), std::string("ok"));
    }

    // An item made under an idempotency key keeps its answer there; the key taken, nothing
    // more is made; an expired key is free again; keys go with their item and their account
    // and are swept by age.
    void keyedItems_data() { AddBackends(); }
    void keyedItems()
    {
        OPEN_BACKEND(b, s);
        const std::int64_t ann = AddAccount(*s, "ann");
        const std::int64_t bob = AddAccount(*s, "bob");
        const std::int64_t now = 1000000;
        const qs::KeyedOutcome first =
            s->CreateItem(NewItem(*s, ann, "one"), Keyed(ann, "k1", now), AnswerNaming, now - 10);
        QVERIFY(first.id > 0 && !first.earlier);
        const std::optional<qs::KeyedAnswer> kept = s->FindKeyed(ann, "k1", now - 10);
        QVERIFY(kept);
        QCOMPARE(kept->body, AnswerNaming(first.id));
        QCOMPARE(kept->itemId, first.id);
        QCOMPARE(kept->target, std::string("/items/create"));
        QCOMPARE(kept->fingerprint, std::string("f-k1"));
        QCOMPARE(kept->status, 200);
        QVERIFY(!s->FindKeyed(ann, "k1", now + 1));  // older than asked for: expired
        QVERIFY(!s->FindKeyed(ann, "K1", now - 10)); // keys are compared exactly
        QVERIFY(!s->FindKeyed(bob, "k1", now - 10)); // and are the account's own

        // Taken: the earlier answer, and no second item.
        const qs::KeyedOutcome again =
            s->CreateItem(NewItem(*s, ann, "two"), Keyed(ann, "k1", now), AnswerNaming, now - 10);
        QCOMPARE(again.id, std::int64_t(0));
        QVERIFY(again.earlier);
        QCOMPARE(again.earlier->body, AnswerNaming(first.id));
        QCOMPARE(s->Items(ann, 10).size(), std::size_t(1));
        // Another account's same key is another key.
        const qs::KeyedOutcome bobs =
            s->CreateItem(NewItem(*s, bob, "bob's"), Keyed(bob, "k1", now), AnswerNaming, now - 10);
        QVERIFY(bobs.id > first.id && !bobs.earlier);

        // Expired: free again, now keeping the new item's answer.
        const qs::KeyedOutcome later = s->CreateItem(
            NewItem(*s, ann, "later"), Keyed(ann, "k1", now + 500), AnswerNaming, now + 1);
        QVERIFY(later.id > bobs.id && !later.earlier);
        QCOMPARE(s->FindKeyed(ann, "k1", now + 1)->body, AnswerNaming(later.id));

        // Gone with its item, and with its account.
        s->DeleteItem(later.id);
        QVERIFY(!s->FindKeyed(ann, "k1", 0));
        QVERIFY(s->CreateItem(NewItem(*s, ann, "x"), Keyed(ann, "k2", now), AnswerNaming, 0).id);
        s->DeleteAccount(ann);
        QVERIFY(!s->FindKeyed(ann, "k2", 0));

        // Swept by age: the newer stays.
        QVERIFY(
            s->CreateItem(NewItem(*s, bob, "y"), Keyed(bob, "new", now + 100), AnswerNaming, 0).id);
        QCOMPARE(s->SweepKeys(now + 1), 1);
        QVERIFY(!s->FindKeyed(bob, "k1", 0));
        QVERIFY(s->FindKeyed(bob, "new", 0));
        QCOMPARE(s->Items(bob, 10).size(), std::size_t(2)); // the items themselves stay
    }

    // A file recorded under a key; the same key again keeps nothing, its bytes included.
    void keyedFiles_data() { AddBackends(); }
    void keyedFiles()
    {
        OPEN_BACKEND(b, s);
        const std::int64_t ann = AddAccount(*s, "ann");
        const std::int64_t item = AddItem(*s, ann, "s");
        const auto record = [&](const std::string& bytes, const std::string& key) {
            const std::unique_ptr<qs::FileUpload> upload = s->BeginFile();
            upload->Write(bytes);
            qs::StoredFile file;
            file.itemId = item;
            file.fileName = "zopple1.png";
            file.contentType = "image/png";
            file.created = 3000;
            return upload->Record(
                file, Keyed(ann, key, 3000, "/items/uploadss"),
                [&file](std::int64_t id) { return std::to_string(id) + " " + file.sha256; }, 0);
        };
        const qs::KeyedOutcome first = record(std::string(5000, 'a'), "shot-1");
        QVERIFY(first.id > 0 && !first.earlier);
        QCOMPARE(s->FindKeyed(ann, "shot-1", 0)->body,
                 std::to_string(first.id) + " " + Sha256(std::string(5000, 'a')));
        QCOMPARE(s->FindKeyed(ann, "shot-1", 0)->itemId, item);
        const qs::KeyedOutcome again = record(std::string(5000, 'a'), "shot-1");
        QCOMPARE(again.id, std::int64_t(0));
        QVERIFY(again.earlier);
        QCOMPARE(s->Files(item).size(), std::size_t(1));
        QCOMPARE(s->AccountBytes(ann), std::int64_t(5000));
        QCOMPARE(s->SweepFiles(), 0); // nothing left behind on disk either
        QVERIFY(record("b", "shot-2").id > first.id);
        QCOMPARE(s->Files(item).size(), std::size_t(2));
        if (!b.Postgres()) {
            QCOMPARE(QDir(QString::fromStdString(b.Dir() + "/store/files"))
                         .entryList(QDir::Files)
                         .size(),
                     2);
        }
    }

    // Requests with one key racing on two processes' storages make one item: every one of
    // them gets the same answer.
    void racingKeyedItemsMakeOne_data() { AddBackends(); }
    void racingKeyedItemsMakeOne()
    {
        OPEN_BACKEND(b, s);
        std::unique_ptr<qs::Storage> other = b.Open();
        QVERIFY(other);
        const std::int64_t ann = AddAccount(*s, "ann");
        const qs::Item item = NewItem(*s, ann, "raced");
        for (int round = 0; round < 5; ++round) {
            const std::string key = "race-" + std::to_string(round);
            std::vector<std::string> answers(8);
            std::vector<std::thread> racers;
            for (std::size_t i = 0; i < answers.size(); ++i) {
                qs::Storage* by = i % 2 ? other.get() : s.get();
                racers.emplace_back([&, by, i] {
                    const qs::KeyedOutcome o =
                        by->CreateItem(item, Keyed(ann, key, 5000), AnswerNaming, 0);
                    answers[i] = o.earlier ? o.earlier->body : AnswerNaming(o.id);
                });
            }
            for (std::thread& t : racers) {
                t.join();
            }
            for (const std::string& answer : answers) {
                QCOMPARE(answer, answers[0]);
            }
        }
        QCOMPARE(s->Items(ann, 100).size(), std::size_t(5));
    }

    // The database's own check finds a file whose bytes are not all there.
    void integrityCheckFindsMissingBytes()
    {
        Backend b(QStringLiteral("postgresql"));
        if (!b.Missing().empty()) {
            QSKIP(b.Missing().c_str());
        }
        std::unique_ptr<qs::Storage> s = b.Open();
        QVERIFY(s);
        const std::unique_ptr<qs::FileUpload> upload = s->BeginFile();
        upload->Write(std::string(3 << 20, 'x'));
        qs::StoredFile file;
        file.itemId = AddItem(*s, AddAccount(*s, "ann"), "s");
        const std::int64_t id = upload->Record(file);
        QVERIFY(id > 0);
        QVERIFY(PgRun(b.DatabaseName(), "DELETE FROM file_chunks WHERE seq = 1"));
        QVERIFY(s->IntegrityCheck().find("file " + std::to_string(id)) != std::string::npos);
        QVERIFY(!s->ReadFile(*s->FileById(id))); // served as missing, never cut short
    }
};

QTEST_GUILESS_MAIN(TestStorage)
#include "tst_storage.moc"
