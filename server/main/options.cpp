#include "main/options.h"

#include "main/tls_files.h"
#include "storage/postgres_storage.h"

#include <arpa/inet.h>
#include <cstdlib>

namespace qs {

const char kServeUsage[] = R"(Usage: quorvel-server [options]
       quorvel-server admin COMMAND ... (see quorvel-server admin --help)

Runs the Quorvel web service. Without options it keeps its data under
$XDG_DATA_HOME/quorvel-server and listens on 127.0.0.1, plain HTTP on 8080 and TLS on 8443.

  --address ADDR          numeric address to listen on (127.0.0.1; 0.0.0.0 or :: for all)
  --http-port N           plain HTTP port (8080; -1: none)
  --https-port N          TLS port (8443; -1: none)
  --cert FILE --key FILE  TLS certificate chain and key (PEM); without them a self-signed
                          certificate is made once and kept in DATA/tls (ca.pem is the file
                          the program's [Server] cafile setting names)
  --tls-name NAME         a host name or address the generated certificate covers
                          (repeatable; localhost and 127.0.0.1 by default)
  --data DIR              data directory
  --database URL          keep the data in PostgreSQL (postgresql://USER@HOST/DB, or with
                          ?host=/socket/folder); files are kept there too. Default: SQLite
                          in the data directory
  --domain NAME           the site's host name in the sign-in addresses (localhost)
  --plugins-host NAME     a host name that plays the plug-ins host (repeatable;
                          plugins.localhost by default)
  --threads N             worker threads (4)
  --max-upload-mb N       largest upload (32)
  --signin-limit N        failed sign-ins per account and per address within 15 minutes
                          before further attempts wait (20; 0: no limit)
  --nonce-seconds N       life of a Digest nonce (300)
  --idle-timeout N        seconds a connection may stay silent (30)
  --head-seconds N        seconds a request's line and headers may take in all (10)
  --min-body-rate N       KiB/s a request body must keep up after its first 10 s (4)
  --code-seconds N        life of a remote-login code (120)
  --quota-mb N            what one account's stored files may take (0: no limit, the default)
  --upload-rate N         uploads one account may make per minute (120; 0: no limit)
  --smtp-url URL          the relay that "Forgot your password?" mails reset links through
                          (smtp://host:587 with STARTTLS, smtps://host:465,
                          smtp://user:password@host...); without it they go to the log.
                          The address may come from QUORVEL_SMTP_URL instead, which keeps a
                          password out of the process list
  --smtp-from ADDR        the sender of that mail (quorvel-server@ and the --domain)
  --trusted-proxy ADDR    a proxy in front that ends TLS (numeric address, repeatable):
                          its X-Forwarded-For and X-Forwarded-Proto are believed
)";

std::string DefaultDataDir()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask.
    if (data && *data == '/') {
        return std::string(data) + "/quorvel-server";
    }
    const char* home = std::getenv("HOME");
    // With no HOME the path starts at ".", so the data directory then depends on where the program
    // was started.
    return std::string(home && *home ? home : ".") + "/.local/share/quorvel-server";
}

namespace {

// Accepts a decimal number that fills the whole text and lies from `low` to `high`. "80a" leaves
// `end` short of the terminator. Empty text would pass that test with the value 0, so it is
// refused separately. A number too large for long is clamped by strtol and then fails the ranges
// used below. `value` is written even when the result is false.
bool ToInt(const std::string& text, long low, long high, long& value)
{
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && end && *end == '\0' && value >= low && value <= high;
}

} // namespace

bool ParseServeOptions(const std::vector<std::string>& args, ServerSettings& s, std::string& error,
                       bool& help)
{
    s.dataDir = DefaultDataDir();
    bool namesGiven = false;
    bool pluginsGiven = false;
    std::string certFile;
    std::string keyFile;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (flag == "--help" || flag == "-h") {
            help = true;
            return true;
        }
        if (i + 1 >= args.size()) {
            error = "unknown option or missing value: " + flag;
            return false;
        }
        const std::string& value = args[++i];
        long n = 0;
        const auto number = [&](long low, long high) {
            if (!ToInt(value, low, high, n)) {
                error = flag + " needs a number from " + std::to_string(low) + " to " +
                        std::to_string(high);
                return false;
            }
            return true;
        };
        if (flag == "--address") {
            s.address = value;
        } else if (flag == "--http-port") {
            if (!number(-1, 65535)) {
                return false;
            }
            s.httpPort = static_cast<int>(n);
        } else if (flag == "--https-port") {
            if (!number(-1, 65535)) {
                return false;
            }
            s.httpsPort = static_cast<int>(n);
        } else if (flag == "--trusted-proxy") {
            in6_addr any{};
            if (inet_pton(AF_INET, value.c_str(), &any) != 1 &&
                inet_pton(AF_INET6, value.c_str(), &any) != 1) {
                error = "--trusted-proxy needs a numeric address";
                return false;
            }
            s.trustedProxies.push_back(value);
        } else if (flag == "--cert") {
            certFile = value;
        } else if (flag == "--key") {
            keyFile = value;
        } else if (flag == "--tls-name") {
            if (!namesGiven) {
                s.tlsNames.clear();
                namesGiven = true;
            }
            s.tlsNames.push_back(value);
        } else if (flag == "--data") {
            s.dataDir = value;
        } else if (flag == "--database") {
            if (!IsPostgresAddress(value)) {
                error = "--database takes a postgresql:// address";
                return false;
            }
            s.database = value;
        } else if (flag == "--domain") {
            s.domain = value;
        } else if (flag == "--plugins-host") {
            if (!pluginsGiven) {
                s.service.pluginsHosts.clear();
                pluginsGiven = true;
            }
            s.service.pluginsHosts.push_back(value);
        } else if (flag == "--threads") {
            if (!number(1, 256)) {
                return false;
            }
            s.threads = static_cast<unsigned>(n);
        } else if (flag == "--max-upload-mb") {
            if (!number(1, 4096)) {
                return false;
            }
            s.service.maxUploadBytes = static_cast<std::size_t>(n) << 20;
        } else if (flag == "--signin-limit") {
            if (!number(0, 1000000)) {
                return false;
            }
            s.signInFailureLimit = static_cast<unsigned>(n);
        } else if (flag == "--nonce-seconds") {
            if (!number(10, 86400)) {
                return false;
            }
            s.nonceSeconds = static_cast<int>(n);
        } else if (flag == "--idle-timeout") {
            if (!number(1, 3600)) {
                return false;
            }
            s.idleTimeoutSeconds = static_cast<unsigned>(n);
        } else if (flag == "--head-seconds") {
            if (!number(1, 3600)) {
                return false;
            }
            s.headSeconds = static_cast<unsigned>(n);
        } else if (flag == "--min-body-rate") {
            if (!number(0, 1 << 20)) {
                return false;
            }
            s.minBodyBytesPerSecond = static_cast<std::size_t>(n) * 1024;
        } else if (flag == "--code-seconds") {
            if (!number(5, 86400)) {
                return false;
            }
            s.service.codeSeconds = static_cast<int>(n);
        } else if (flag == "--quota-mb") {
            if (!number(0, 1L << 30)) {
                return false;
            }
            s.service.quotaBytes = static_cast<std::int64_t>(n) << 20;
        } else if (flag == "--upload-rate") {
            if (!number(0, 1000000)) {
                return false;
            }
            s.service.uploadsPerMinute = static_cast<unsigned>(n);
        } else if (flag == "--smtp-url") {
            if (value.rfind("smtp://", 0) != 0 && value.rfind("smtps://", 0) != 0) {
                error = "--smtp-url needs an smtp:// or smtps:// address";
                return false;
            }
            s.smtpUrl = value;
        } else if (flag == "--smtp-from") {
            if (value.find('@') == std::string::npos ||
                value.find_first_of("<>\r\n ") != std::string::npos) {
                error = "--smtp-from needs a plain mail address";
                return false;
            }
            s.smtpFrom = value;
        } else {
            error = "unknown option: " + flag;
            return false;
        }
    }
    // A relay's password in the address would show in every process listing: it may come
    // from the environment instead (a systemd EnvironmentFile, say).
    if (s.smtpUrl.empty()) {
        const char* url = std::getenv("QUORVEL_SMTP_URL");
        if (url && *url) {
            s.smtpUrl = url;
            if (s.smtpUrl.rfind("smtp://", 0) != 0 && s.smtpUrl.rfind("smtps://", 0) != 0) {
                error = "QUORVEL_SMTP_URL needs an smtp:// or smtps:// address";
                return false;
            }
        }
    }
    if (s.smtpFrom.empty()) {
        s.smtpFrom = "quorvel-server@" + s.domain;
    }
    if (certFile.empty() != keyFile.empty()) {
        error = "--cert and --key go together";
        return false;
    }
    if (!certFile.empty() &&
        (!ReadWholeFile(certFile, s.certPem) || !ReadWholeFile(keyFile, s.keyPem))) {
        error = "cannot read " + certFile + " or " + keyFile;
        return false;
    }
    return true;
}

} // namespace qs
