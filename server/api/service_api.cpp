/*
 * Serves the desktop program's requests. Admit chooses by path and method: requests that need no
 * body are answered from the head, sign-up and item documents are buffered and handed to a
 * callback, and uploads are streamed into an UploadSink. Whatever needs an account is
 * authenticated from the head, before a body is accepted. Items and uploads may carry an
 * idempotency key, which is looked up before anything is stored, so that a repeat gets its first
 * answer. Requests share the upload rate, the time of the next key sweep and, when one is set, the
 * project list cache.
 */
#include "api/service_api.h"

#include "api/account_rules.h"
#include "api/idempotency.h"
#include "api/new_account.h"
#include "api/project_list_cache.h"
#include "api/upload_sink.h"
#include "api/xml_text.h"
#include "http/authenticator.h"
#include "http/multipart.h"
#include "http/tokens.h"
#include "storage/file_store.h"
#include "storage/storage.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <pugixml.hpp>

namespace qs {

namespace {

std::int64_t Now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

const char kSignUpPath[] = "/signup/create";
// This path and the upload path are also kept as the target of keyed answers. After a change to
// either, a repeat of a request kept under the old path would get a 422 instead of its answer.
const char kItemPath[] = "/items/create";
const char kUploadPath[] = "/items/uploadss";

Response BadRequest(const std::string& why)
{
    return Response::Xml(400, ErrorsXml({why}));
}

Response NotAllowed(const char* allow)
{
    return Response::Text(405, "Method not allowed\n").With("Allow", allow);
}

// A decimal id of 1 or more; 0 for anything else.
std::int64_t ParseId(std::string_view text)
{
    // Eighteen digits reach at most 999999999999999999, which fits in 64 bits, so the conversion
    // cannot overflow. The digit check also keeps out signs and leading blanks, which strtoll
    // would accept: "007" gives 7, "+7" gives 0.
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    // The copy supplies the terminating zero that strtoll needs and a string_view does not
    // promise.
    return std::strtoll(std::string(text).c_str(), nullptr, 10);
}

// Built from the item alone, so the text kept under a key and the text sent the first time are the
// same for the same id.
std::string ItemAnswer(const Item& item)
{
    pugi::xml_document answer;
    pugi::xml_node node = answer.append_child("item");
    pugi::xml_node id = AddText(node, "id", std::to_string(item.id));
    id.append_attribute("type") = "integer";
    AddText(node, "subject", item.subject);
    AddText(node, "project-id", std::to_string(item.projectId));
    return XmlText(answer);
}

// The encoding is fixed, so pugixml does not guess it from the first bytes. The buffer is copied,
// so `doc` does not depend on `body` afterwards.
bool LoadXml(const std::string& body, pugi::xml_document& doc)
{
    // pugixml never fetches a DTD or an external entity; a DOCTYPE is simply skipped.
    return doc.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8);
}

} // namespace

// m_uploadRate reads m_config, not the parameter, which has been moved from by then. This works
// because m_config is declared before m_uploadRate in the class; keep that order.
ServiceApi::ServiceApi(Storage& storage, Authenticator& auth, ServiceConfig config)
    : m_storage(storage), m_auth(auth), m_config(std::move(config)),
      m_uploadRate(m_config.uploadsPerMinute, 60, 1000000)
{
}

bool ServiceApi::IsPluginsHost(const Request& request) const
{
    const std::string host = request.HostName();
    return std::find(m_config.pluginsHosts.begin(), m_config.pluginsHosts.end(), host) !=
           m_config.pluginsHosts.end();
}

// A known path with the wrong method is still ours: it gets a 405 naming the allowed method, not
// an empty result.
std::optional<Admission> ServiceApi::Admit(const Request& head)
{
    const std::string& path = head.path;
    const std::string& method = head.method;
    // Requests without a body of their own are answered from the head: a body sent with
    // them is never read.
    const auto now = [](Response r) { return Admission::Answer(std::move(r)); };
    if (path == "/summary/active_projects.xml") {
        return now(method == "GET" ? ActiveProjects(head) : NotAllowed("GET"));
    }
    if (path == kSignUpPath) {
        if (method != "POST") {
            return now(NotAllowed("POST"));
        }
        if (!head.tls) {
            // The sign-up document carries the password in the clear.
            return now(Response::Xml(403, ErrorsXml({"Accounts can only be created over https"})));
        }
        // SignUp runs later, once the body is in. The callback holds `this`, so the ServiceApi
        // must still exist then.
        return Admission::Buffered(m_config.maxXmlBytes,
                                   [this](const Request& r) { return SignUp(r); });
    }
    if (path == "/personal/remote_login_code.xml") {
        return now(method == "GET" ? RemoteLoginCode(head) : NotAllowed("GET"));
    }
    if (path == "/logout") {
        return now(method == "DELETE" ? Logout(head) : NotAllowed("DELETE"));
    }
    if (path == "/personal/update.txt") {
        return now(method == "GET" ? UpdateDocument() : NotAllowed("GET"));
    }
    if (path == kItemPath) {
        return method == "POST" ? CreateItem(head) : now(NotAllowed("POST"));
    }
    if (path == kUploadPath) {
        return method == "POST" ? Upload(head) : now(NotAllowed("POST"));
    }
    return std::nullopt;
}

Response ServiceApi::ActiveProjects(const Request& request)
{
    if (IsPluginsHost(request)) {
        // The program probes the plug-ins host with this path, without credentials, before
        // it asks for the update document; a refusal that is not a challenge lets it go on.
        return Response::Text(403, "This host serves plug-ins and updates only.\n");
    }
    const Authenticator::Result who = m_auth.Authenticate(request);
    if (who.kind != Authenticator::Result::Kind::Ok) {
        return m_auth.Refusal(request, who);
    }
    const std::int64_t now = Now();
    // The cache is asked only after authentication, and under the id of the account that was
    // found, so a kept list goes to its own account only.
    if (m_projects) {
        if (std::optional<std::string> body = m_projects->Find(who.account->id, now)) {
            return Response::Xml(200, std::move(*body)).With("Cache-Control", "private, no-store");
        }
    }
    // Taken before the projects are read, and the order matters. If the generation is 7 here and a
    // Drop makes it 8 during the read, the Put below still brings 7 and is ignored: the list
    // answers this request but is not kept.
    const std::uint64_t generation = m_projects ? m_projects->Generation() : 0;
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("projects");
    root.append_attribute("type") = "array";
    for (const Project& p : m_storage.Projects(who.account->id)) {
        pugi::xml_node node = root.append_child("project");
        AddText(node, "id", std::to_string(p.id));
        AddText(node, "name", p.name);
        AddText(node, "allow-attachments", p.allowAttachments ? "true" : "false");
        AddText(node, "is-personal", p.isPersonal ? "true" : "false");
        AddText(node, "jpeg-compression", std::to_string(p.jpegCompression));
        AddText(node, "use-png", p.usePng ? "true" : "false");
        pugi::xml_node versions = node.append_child("product-versions");
        for (const ProductVersion& v : p.versions) {
            pugi::xml_node version = versions.append_child("product-version");
            AddText(version, "id", std::to_string(v.id));
            AddText(version, "full-name", v.fullName);
        }
    }
    std::string body = XmlText(doc);
    if (m_projects) {
        // The cache gets a copy, because the answer below takes the string itself.
        m_projects->Put(who.account->id, body, now, generation);
    }
    // An account's own list: no cache on the way may keep it.
    return Response::Xml(200, std::move(body)).With("Cache-Control", "private, no-store");
}

Response ServiceApi::SignUp(const Request& request)
{
    const std::string plan = request.Query("plan");
    // An empty plan passes; any other text must be exactly "Free".
    if (!plan.empty() && plan != "Free") {
        return Response::Xml(422, ErrorsXml({"Unknown plan: only the Free plan is offered"}));
    }
    pugi::xml_document doc;
    if (!LoadXml(request.body, doc) || std::string_view(doc.document_element().name()) != "user") {
        return BadRequest("The sign-up document could not be read");
    }
    const pugi::xml_node user = doc.document_element();
    // Only a missing element is a 400. pugixml reads a missing element as empty text, so without
    // this check the two would look alike; an element that is present but empty goes on to
    // SignUpErrors and gets a 422 with the rule it breaks.
    for (const char* field : {"login", "email", "password", "password_confirmation"}) {
        if (!user.child(field)) {
            return BadRequest(std::string("The sign-up document has no ") + field);
        }
    }
    const std::string login = user.child("login").text().get();
    const std::string email = user.child("email").text().get();
    const std::string password = user.child("password").text().get();
    const std::string confirmation = user.child("password_confirmation").text().get();

    std::vector<std::string> errors = SignUpErrors(login, email, password, confirmation);
    // Whether the login is taken shows only when the account is created, so that error never
    // appears together with the others.
    if (errors.empty()) {
        const std::int64_t id =
            CreateAccountWithProject(m_storage, m_auth.Digest().Realm(), login, email, password);
        if (id == 0) {
            errors.push_back("Login has already been taken");
        } else {
            pugi::xml_document answer;
            pugi::xml_node root = answer.append_child("user");
            AddText(root, "id", std::to_string(id));
            AddText(root, "login", login);
            return Response::Xml(201, XmlText(answer));
        }
    }
    return Response::Xml(422, ErrorsXml(errors));
}

Response ServiceApi::RemoteLoginCode(const Request& request)
{
    // Checked before the credentials, so over plain HTTP the answer is the same whoever asks.
    if (!request.tls) {
        // The code opens an eight-hour browser session: it never crosses plain HTTP.
        return Response::Text(403, "Remote-login codes are handed out over https only\n");
    }
    const Authenticator::Result who = m_auth.Authenticate(request);
    if (who.kind != Authenticator::Result::Kind::Ok) {
        return m_auth.Refusal(request, who);
    }
    // Storage gets only the hash of the code and its expiry time; the code itself appears nowhere
    // but in this answer. An empty token counts as a failure and is caught before it could be
    // hashed and stored.
    const std::string code = RandomToken(20);
    if (code.empty() ||
        !m_storage.PutCode(TokenHash(code), who.account->id, Now() + m_config.codeSeconds)) {
        return Response::Text(503, "Cannot make a code now\n");
    }
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("remote-login");
    AddText(root, "remote-login-code", code);
    pugi::xml_node account = root.append_child("account");
    AddText(account, "login", who.account->login);
    AddText(account, "full-domain", m_config.fullDomain);
    Response r = Response::Xml(200, XmlText(doc));
    r.With("Cache-Control", "private, no-store");
    return r;
}

Response ServiceApi::Logout(const Request& request)
{
    // Signing out needs valid credentials too: after a refusal nothing is dropped.
    const Authenticator::Result who = m_auth.Authenticate(request);
    if (who.kind != Authenticator::Result::Kind::Ok) {
        return m_auth.Refusal(request, who);
    }
    // The program forgets its credentials: what it could still open in a browser goes too.
    m_storage.DropCodes(who.account->id);
    m_storage.DropCodeSessions(who.account->id);
    m_auth.Forget(who.account->id);
    return Response::Text(200, "");
}

Response ServiceApi::UpdateDocument()
{
    // No account is asked for: the version text goes to anyone, just as it stands in the settings.
    const std::string version = m_storage.Setting(kAnnouncedVersionKey);
    if (version.empty()) {
        return Response::Text(404, "No version has been announced\n");
    }
    Response r = Response::Text(200, version);
    // A cache may keep the text but has to check it again before each use, so a new announcement
    // is not hidden by an old copy.
    r.With("Cache-Control", "no-cache");
    return r;
}

Admission ServiceApi::CreateItem(const Request& head)
{
    const IdempotencyKey key = ReadIdempotencyKey(head);
    const Authenticator::Result who = m_auth.Authenticate(head);
    if (who.kind != Authenticator::Result::Kind::Ok) {
        return EchoKey(Admission::Answer(m_auth.Refusal(head, who)), key);
    }
    // Only an authenticated caller hears that its key is malformed. The refusal goes out without
    // EchoKey, which would add nothing for a key that is not usable.
    if (key.refusal) {
        return Admission::Answer(*key.refusal);
    }
    // The callback runs after this method has returned, so it holds its own copies of the account
    // and the key. With no key sent the text is empty, which the other CreateItem takes to mean
    // "not keyed".
    return EchoKey(
        Admission::Buffered(m_config.maxXmlBytes,
                            [this, account = *who.account, key = key.key](const Request& request) {
                                return CreateItem(request, account, key);
                            }),
        key);
}

// Looks up the key, checks the document, then stores the item together with its keyed answer. The
// 400 answers return before anything is stored under the key, so a client may correct its document
// and send it again with the same key.
Response ServiceApi::CreateItem(const Request& request, const Account& account,
                                const std::string& key)
{
    const std::int64_t now = Now();
    KeyedAnswer keyed;
    if (!key.empty()) {
        // A request sent again is answered as the first time, whatever has changed since
        // (a project renamed): it stores nothing, so nothing needs checking.
        keyed.fingerprint = Sha256Hex(request.body);
        SweepKeysWhenDue(now);
        // The lookup has the same age limit as the sweep. It does not wait for the sweep to have
        // run, which may be up to an hour behind.
        if (std::optional<KeyedAnswer> kept =
                m_storage.FindKeyed(account.id, key, now - m_config.keySeconds)) {
            return AnswerAgain(*kept, kItemPath, keyed.fingerprint);
        }
    }
    pugi::xml_document doc;
    if (!LoadXml(request.body, doc) || std::string_view(doc.document_element().name()) != "item") {
        return BadRequest("The item document could not be read");
    }
    const pugi::xml_node root = doc.document_element();
    const pugi::xml_node projectName = root.child("project").child("name");
    if (!root.child("subject") || !projectName) {
        return BadRequest("The item document needs a subject and a project name");
    }
    Item item;
    item.accountId = account.id;
    item.subject = root.child("subject").text().get();
    item.description = root.child("description").text().get();
    item.browserCaps = root.child("browsercaps").text().get();
    item.screenSize = root.child("screen_size").text().get();
    // Held between 0 and 256: a missing element or "-3" gives 0, and "300" gives 256.
    item.attachments = std::clamp(root.child("attachments").text().as_int(0), 0, 256);
    item.created = now;
    for (const std::string* text :
         {&item.subject, &item.description, &item.browserCaps, &item.screenSize}) {
        // The size is in UTF-8 bytes, so a letter outside ASCII counts for two or more.
        if (text->size() > m_config.maxTextChars) {
            return BadRequest("A text of the item is too long");
        }
    }

    const std::vector<Project> projects = m_storage.Projects(account.id);
    // The name must match exactly, letter case included. Should two projects share a name, the
    // first in the list is taken.
    const auto project = std::find_if(projects.begin(), projects.end(), [&](const Project& p) {
        return p.name == projectName.text().get();
    });
    if (project == projects.end()) {
        return BadRequest("The account has no project of that name");
    }
    item.projectId = project->id;
    // The element may be left out. When present it must name a version of the project just found;
    // one that belongs to another project is refused.
    if (const pugi::xml_node version = root.child("product_version_id")) {
        item.productVersionId = ParseId(version.text().get());
        const bool known =
            std::any_of(project->versions.begin(), project->versions.end(),
                        [&](const ProductVersion& v) { return v.id == item.productVersionId; });
        if (!known) {
            return BadRequest("The project has no product version with that id");
        }
    }
    if (key.empty()) {
        item.id = m_storage.CreateItem(item);
    } else {
        keyed.accountId = account.id;
        keyed.key = key;
        keyed.target = kItemPath;
        // Has to agree with the status of the last return below, since a repeat is answered with
        // the status kept here.
        keyed.status = 200;
        keyed.created = now;
        // The kept answer must contain the item's id, which does not exist until the item is
        // stored, so the text is made by a callback. It fills in a copy and leaves `item` as it
        // was.
        const KeyedOutcome outcome = m_storage.CreateItem(
            item, keyed,
            [&item](std::int64_t id) {
                Item made = item;
                made.id = id;
                return ItemAnswer(made);
            },
            now - m_config.keySeconds);
        // Covers the gap between FindKeyed above and the storing here, in which another request
        // may have used the key. AnswerAgain still compares fingerprints, so a request with the
        // same key and another body gets a 422.
        if (outcome.earlier) {
            // The same request, sent twice at once: the other one made the item.
            return AnswerAgain(*outcome.earlier, kItemPath, keyed.fingerprint);
        }
        item.id = outcome.id;
    }
    if (item.id == 0) {
        return Response::Text(503, "The item could not be stored\n");
    }
    return Response::Xml(200, ItemAnswer(item));
}

void ServiceApi::SweepKeysWhenDue(std::int64_t now)
{
    std::int64_t due = m_nextKeySweep.load();
    // Several threads may find the sweep due, but only the one whose exchange succeeds runs it. At
    // 10000 with 9000 due, the winner sets 13600 and the others find the value changed. The time
    // is moved before sweeping, so a slow sweep is not started twice. It starts at 0, so the first
    // keyed request sweeps.
    if (now >= due && m_nextKeySweep.compare_exchange_strong(due, now + 3600)) {
        m_storage.SweepKeys(now - m_config.keySeconds);
    }
}

// Refusals are made from the head, in order: credentials, key, rate, quota, content type. Only an
// upload that passes them all has its body streamed.
Admission ServiceApi::Upload(const Request& head)
{
    const IdempotencyKey key = ReadIdempotencyKey(head);
    const Authenticator::Result who = m_auth.Authenticate(head);
    if (who.kind != Authenticator::Result::Kind::Ok) {
        return EchoKey(Admission::Answer(m_auth.Refusal(head, who)), key);
    }
    if (key.refusal) {
        return Admission::Answer(*key.refusal);
    }
    const Account& account = *who.account;
    const std::int64_t now = Now();
    bool again = false;
    if (key.Usable()) {
        SweepKeysWhenDue(now);
        const std::optional<KeyedAnswer> kept =
            m_storage.FindKeyed(account.id, key.key, now - m_config.keySeconds);
        // The empty fingerprint is never compared, because AnswerAgain returns at the differing
        // path.
        if (kept && kept->target != kUploadPath) {
            return EchoKey(Admission::Answer(AnswerAgain(*kept, kUploadPath, {})), key);
        }
        // Same key and same path, but the head cannot show whether the body is the same too. The
        // upload therefore goes on to the sink and is only spared the limits below.
        again = kept.has_value();
    }
    // An upload sent again stores nothing: neither the rate nor the quota may refuse the
    // answer its first sending got.
    // Counted twice: every attempt in this process's memory, and the uploads stored by any
    // process in the database.
    if (!again && m_config.uploadsPerMinute > 0 &&
        (!m_uploadRate.Take(std::to_string(account.id), now) ||
         m_storage.FilesSince(account.id, now - 59) >= m_config.uploadsPerMinute)) {
        return EchoKey(
            Admission::Answer(Response::Text(429, "Too many uploads; try again in a minute\n")
                                  .With("Retry-After", "60")),
            key);
    }
    // A full account is refused before its body is read; the exact sum is checked once the
    // file's size is known.
    if (!again && m_config.quotaBytes > 0 &&
        m_storage.AccountBytes(account.id) >= m_config.quotaBytes) {
        return EchoKey(Admission::Answer(Response::Text(507, "The account's storage is full\n")),
                       key);
    }
    // Checked after the rate, so an upload with an unusable content type has already used up an
    // attempt.
    std::string boundary = MultipartBoundary(head.Header("content-type"));
    if (boundary.empty()) {
        return EchoKey(
            Admission::Answer(BadRequest("The upload is not multipart/form-data with a boundary")),
            key);
    }
    // Left at its defaults when the request has no key. Otherwise it carries the age limit used in
    // the lookup above, from the same `now`, so both judge a key's age alike.
    UploadKey uploadKey;
    if (key.Usable()) {
        uploadKey.key = key.key;
        uploadKey.target = kUploadPath;
        uploadKey.notBefore = now - m_config.keySeconds;
    }
    // The Admission owns the sink. EchoKey wraps it when there is a key, so the header also
    // reaches the answer made after the last byte.
    return EchoKey(Admission::Stream(m_config.maxUploadBytes,
                                     std::make_unique<UploadSink>(
                                         m_storage, account, std::move(boundary),
                                         m_config.quotaBytes, m_stored, std::move(uploadKey))),
                   key);
}

} // namespace qs
