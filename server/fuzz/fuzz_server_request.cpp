// libFuzzer target for the service's request handling: one input is one request (request
// line, headers, body) handed to the programmatic side and then to the web site, as the
// listener would. With the input's first byte odd the request carries a correct Digest
// answer for a real account, so the fuzzer reaches the XML and multipart readers behind
// the authentication; otherwise it works on the authentication itself.

#include "api/service_api.h"
#include "http/authenticator.h"
#include "http/digest_auth.h"
#include "http/exchange.h"
#include "http/form.h"
#include "http/multipart.h"
#include "main/server_app.h"
#include "storage/storage.h"
#include "web/web_site.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The service's objects, shared by all inputs of one run. What an input stores or uses up is still
// there for the next, so a finding may need the inputs before it to show again.
struct World
{
    std::string dir;
    std::unique_ptr<qs::Storage> storage;
    std::unique_ptr<qs::Authenticator> auth;
    std::unique_ptr<qs::ServiceApi> api;
    std::unique_ptr<qs::WebSite> site;
};

// Built on the first call and kept until the process ends: the pointer is not deleted, so no
// destructor runs at exit.
World& TheWorld()
{
    static World* world = [] {
        auto* w = new World;
        // mkdtemp writes the directory's name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/fuzz-server-XXXXXX";
        w->dir = mkdtemp(pattern);
        std::string error;
        w->storage = qs::OpenDataStorage(w->dir, "", error);
        w->storage->SweepFiles();
        w->auth = std::make_unique<qs::Authenticator>(*w->storage, qs::kRealm, 300, 0, 60);
        w->api = std::make_unique<qs::ServiceApi>(*w->storage, *w->auth, qs::ServiceConfig{});
        w->site = std::make_unique<qs::WebSite>(*w->storage, *w->auth, qs::WebConfig{});
        qs::Account a;
        a.login = "ann";
        a.email = "ann@example.com";
        a.passwordHash = "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA";
        // Both hashes come from the login, realm and password that DigestFor repeats; change one
        // place without the other and its answers stop matching.
        a.ha1Md5 = qs::DigestHa1(qs::DigestAlgorithm::Md5, "ann", qs::kRealm, "secret123");
        a.ha1Sha256 = qs::DigestHa1(qs::DigestAlgorithm::Sha256, "ann", qs::kRealm, "secret123");
        qs::Project personal;
        personal.name = "Personal";
        personal.isPersonal = true;
        personal.allowAttachments = true;
        w->storage->CreateAccount(a, personal);
        qs::Item item;
        // Ids of 1 count on the fresh database numbering its first account and project from there.
        item.accountId = 1;
        item.projectId = 1;
        w->storage->CreateItem(item);
        return w;
    }();
    return *world;
}

// Cuts the next line off the front of `in`, without its "\n" or "\r\n". With no newline left it
// returns the rest and empties `in`, which is what ends the header loop. An empty result means a
// blank line or the end of the input.
std::string NextLine(std::string_view& in)
{
    const std::size_t end = in.find('\n');
    std::string line(in.substr(0, end));
    in = end == std::string_view::npos ? std::string_view{} : in.substr(end + 1);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// Answers a challenge issued for this call as a client would: the response hashes HA1, nonce,
// count, cnonce, qop and HA2 in that order, and the header has to repeat the same values.
std::string DigestFor(World& w, const std::string& method, const std::string& target)
{
    std::string challenge = w.auth->Digest().Challenge(qs::DigestAlgorithm::Sha256, false);
    // 7 is the length of `nonce="`, so `at` points to the nonce's first character.
    const std::size_t at = challenge.find("nonce=\"") + 7;
    const std::string nonce = challenge.substr(at, challenge.find('"', at) - at);
    const std::string ha1 =
        qs::DigestHa1(qs::DigestAlgorithm::Sha256, "ann", qs::kRealm, "secret123");
    const std::string ha2 = qs::DigestHex(qs::DigestAlgorithm::Sha256, method + ":" + target);
    const std::string response =
        qs::DigestHex(qs::DigestAlgorithm::Sha256, ha1 + ":" + nonce + ":00000001:c:auth:" + ha2);
    return "Digest username=\"ann\", realm=\"Quorvel\", nonce=\"" + nonce + "\", uri=\"" + target +
           "\", algorithm=SHA-256, qop=auth, nc=00000001, cnonce=\"c\", response=\"" + response +
           "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    World& w = TheWorld();
    // Bit 0 asks for the Digest answer and bit 1, further down, for TLS: a first byte of 3 gives
    // an authorised request over TLS, 2 an unauthorised one.
    const bool authorise = data[0] & 1;
    std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);

    qs::Request r;
    const std::string requestLine = NextLine(in);
    const std::size_t blank = requestLine.find(' ');
    r.method = requestLine.substr(0, blank);
    // All that follows the first blank is the target, so an input leaves out the version: "GET
    // /a?b=1" gives the method GET and the target "/a?b=1". Without a blank the whole line is the
    // method.
    r.target = blank == std::string::npos ? "/" : requestLine.substr(blank + 1);
    const std::size_t query = r.target.find('?');
    r.path = qs::UrlDecode(r.target.substr(0, query), false);
    // An empty or relative path gets its slash here, while the target stays as it was sent,
    // because the Digest answer hashes the target.
    if (r.path.empty() || r.path.front() != '/') {
        r.path.insert(0, "/");
    }
    if (query != std::string::npos) {
        r.query = qs::ParseForm(r.target.substr(query + 1));
    }
    r.version = "HTTP/1.0";
    r.clientAddress = "127.0.0.1";
    r.tls = data[0] & 2;
    while (!in.empty()) {
        const std::string line = NextLine(in);
        if (line.empty()) {
            break;
        }
        // A line without a colon becomes a header name with an empty value.
        const std::size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (char& c : name) {
            // Names are kept in lower case, as the lookups below spell them. The cast matters:
            // tolower is undefined for negative char values.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') {
            value.erase(0, 1);
        }
        r.headers.emplace_back(std::move(name), std::move(value));
    }
    r.body.assign(in);
    if (authorise) {
        // Added once method and target are final, since the answer covers both.
        r.headers.emplace_back("authorization", DigestFor(w, r.method, r.target));
    }

    // The readers on their own, then the whole handling.
    qs::ParseMultipart(r.body, qs::MultipartBoundary(r.Header("content-type")));
    qs::ParseAuthParams(r.Header("authorization"));
    r.Cookie("qv_session");
    r.HostName();
    // An empty admission means the programmatic side leaves the request to the web site.
    if (std::optional<qs::Admission> admission = w.api->Admit(r)) {
        qs::Respond(std::move(*admission), r);
    } else {
        w.site->Handle(r);
    }
    return 0;
}
