#include "main/admin.h"

#include "api/service_api.h"
#include "http/authenticator.h"
#include "main/options.h"
#include "main/server_app.h"
#include "storage/storage.h"
#include "web/html.h"
#include "web/web_site.h"

#include <cstdlib>
#include <map>

namespace qs {

namespace {

const char kAdminUsage[] =
    R"(Usage: quorvel-server admin [--data DIR] [--database URL] [--domain NAME]
                             [--https-port N] COMMAND

  accounts                             list the accounts
  items [--account LOGIN]              list the newest items (100) and their files
  add-project --account LOGIN --name NAME [--use-png true|false]
              [--jpeg-compression 0..100] [--allow-attachments true|false]
              [--is-personal true|false]
  add-version --project ID --name FULLNAME
                                       add a product version to a project
  projects --account LOGIN             list an account's projects
  set-version TEXT                     the version announced in personal/update.txt
                                       ("" stops announcing one)
  reset-link LOGIN                     make a one-time password-reset link (1 hour)
  check                                check the database (SQLite: PRAGMA integrity_check;
                                       PostgreSQL: every file's stored bytes)
)";

// `ok` is cleared but never set here, so the caller can pass one variable through several calls
// and test it once at the end. A missing flag gives the fallback; text other than exactly "true"
// or "false" clears `ok`.
bool Flag(const std::map<std::string, std::string>& flags, const std::string& name, bool fallback,
          bool& ok)
{
    const auto it = flags.find(name);
    if (it == flags.end()) {
        return fallback;
    }
    if (it->second != "true" && it->second != "false") {
        ok = false;
    }
    return it->second == "true";
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace

int RunAdmin(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    try {
        return Run(args, out, err);
    } catch (const StorageError& e) {
        err << "quorvel-server: " << e.what() << "\n";
        return 1;
    }
}

namespace {

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string dataDir = DefaultDataDir();
    std::string database;
    std::string domain = "localhost";
    int httpsPort = 8443;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--data" && hasValue) {
            dataDir = args[++i];
        } else if (args[i] == "--database" && hasValue) {
            database = args[++i];
        } else if (args[i] == "--domain" && hasValue) {
            domain = args[++i];
        } else if (args[i] == "--https-port" && hasValue) {
            httpsPort = std::atoi(args[++i].c_str());
        } else {
            rest.push_back(args[i]);
        }
    }
    if (rest.empty() || rest[0] == "--help" || rest[0] == "-h") {
        (rest.empty() ? err : out) << kAdminUsage;
        return rest.empty() ? 2 : 0;
    }
    const std::string command = rest[0];
    std::map<std::string, std::string> flags;
    std::vector<std::string> words;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        if (rest[i].rfind("--", 0) == 0 && i + 1 < rest.size()) {
            flags[rest[i]] = rest[i + 1];
            ++i;
        } else {
            words.push_back(rest[i]);
        }
    }

    std::string error;
    std::unique_ptr<Storage> storage = OpenDataStorage(dataDir, database, error);
    if (!storage) {
        err << "quorvel-server: " << error << "\n";
        return 1;
    }
    const auto account = [&](const std::string& login) -> std::optional<Account> {
        auto a = storage->FindAccount(login);
        if (!a) {
            err << "quorvel-server: no account " << login << "\n";
        }
        return a;
    };

    if (command == "accounts") {
        for (const Account& a : storage->Accounts()) {
            out << a.id << "\t" << a.login << "\t" << a.email << "\t" << html::Time(a.created)
                << "\n";
        }
        return 0;
    }
    if (command == "projects" && flags.count("--account")) {
        const auto a = account(flags["--account"]);
        if (!a) {
            return 1;
        }
        for (const Project& p : storage->Projects(a->id)) {
            out << p.id << "\t" << p.name << "\tuse-png=" << (p.usePng ? "true" : "false")
                << " jpeg-compression=" << p.jpegCompression
                << " allow-attachments=" << (p.allowAttachments ? "true" : "false")
                << " is-personal=" << (p.isPersonal ? "true" : "false") << "\n";
            for (const ProductVersion& v : p.versions) {
                out << "\tversion " << v.id << "\t" << v.fullName << "\n";
            }
        }
        return 0;
    }
    if (command == "items") {
        std::int64_t accountId = 0;
        if (flags.count("--account")) {
            const auto a = account(flags["--account"]);
            if (!a) {
                return 1;
            }
            accountId = a->id;
        }
        for (const Item& item : storage->Items(accountId, 100)) {
            out << item.id << "\taccount " << item.accountId << "\tproject " << item.projectId
                << "\t" << html::Time(item.created) << "\t" << item.subject << "\n";
            for (const StoredFile& f : storage->Files(item.id)) {
                out << "\t" << (f.screenshot ? "screenshot " : "attachment ") << f.id << "\t"
                    << f.fileName << "\t" << f.contentType << "\t" << f.size << " bytes\tsha256 "
                    << f.sha256 << "\n";
            }
        }
        return 0;
    }
    if (command == "add-project") {
        if (!flags.count("--account") || !flags.count("--name") || flags["--name"].empty()) {
            err << kAdminUsage;
            return 2;
        }
        const auto a = account(flags["--account"]);
        if (!a) {
            return 1;
        }
        Project p;
        bool ok = true;
        p.accountId = a->id;
        p.name = flags["--name"];
        p.usePng = Flag(flags, "--use-png", true, ok);
        p.allowAttachments = Flag(flags, "--allow-attachments", false, ok);
        p.isPersonal = Flag(flags, "--is-personal", false, ok);
        if (flags.count("--jpeg-compression")) {
            char* end = nullptr;
            const long q = std::strtol(flags["--jpeg-compression"].c_str(), &end, 10);
            ok = ok && *end == '\0' && q >= 0 && q <= 100;
            p.jpegCompression = static_cast<int>(q);
        }
        if (!ok) {
            err << "quorvel-server: flags take true or false, --jpeg-compression 0 to 100\n";
            return 2;
        }
        const std::int64_t id = storage->AddProject(p);
        if (id == 0) {
            err << "quorvel-server: the project could not be added\n";
            return 1;
        }
        out << id << "\n";
        return 0;
    }
    if (command == "add-version" && flags.count("--project") && flags.count("--name")) {
        const std::int64_t project = std::atoll(flags["--project"].c_str());
        if (!storage->ProjectById(project)) {
            err << "quorvel-server: no project " << flags["--project"] << "\n";
            return 1;
        }
        out << storage->AddProductVersion(project, flags["--name"]) << "\n";
        return 0;
    }
    if (command == "set-version" && words.size() == 1) {
        if (!storage->SetSetting(kAnnouncedVersionKey, words[0])) {
            err << "quorvel-server: the version could not be stored\n";
            return 1;
        }
        return 0;
    }
    if (command == "reset-link" && words.size() == 1) {
        const auto a = account(words[0]);
        if (!a) {
            return 1;
        }
        Authenticator auth(*storage, kRealm, 300, 0, 60);
        WebConfig web;
        web.siteUrl = "https://" + domain +
                      (httpsPort > 0 && httpsPort != 443 ? ":" + std::to_string(httpsPort) : "");
        WebSite site(*storage, auth, web);
        const std::string link = site.MakeResetLink(a->id);
        if (link.empty()) {
            err << "quorvel-server: the link could not be made\n";
            return 1;
        }
        out << link << "\n";
        return 0;
    }
    if (command == "check") {
        const std::string result = storage->IntegrityCheck();
        out << result << "\n";
        return result == "ok" ? 0 : 1;
    }
    err << kAdminUsage;
    return 2;
}

} // namespace

} // namespace qs
