/*
 * Loads a data directory's TLS files and its 32-byte secret key, making and saving them when they
 * are missing or unusable. EnsureCertificate accepts the kept certificate set only as a whole;
 * otherwise Generate builds a fresh authority and server certificate in memory, ToPem turns them
 * into text, and three files are written in a fixed order. EnsureSecretKey follows the same
 * read-or-make path for its key. Both save through WriteFile, which swaps a finished file into
 * place by rename.
 */
#include "main/tls_files.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fstream>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <sstream>
#include <sys/stat.h>

namespace qs {

bool ReadWholeFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream all;
    // An empty file leaves `text` empty and the result is still true, so callers check the content
    // themselves.
    all << in.rdbuf();
    text = all.str();
    return true;
}

namespace {

// A kept file that is there but empty counts as missing: the pair is made again.
bool ReadKept(const std::string& path, std::string& text)
{
    return ReadWholeFile(path, text) && !text.empty();
}

std::string ToPem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    std::string out;
    if (bio && PEM_write_bio_X509(bio, cert)) {
        char* data = nullptr;
        // The BIO keeps ownership of these bytes, so they are copied out before BIO_free.
        const long n = BIO_get_mem_data(bio, &data);
        out.assign(data, static_cast<std::size_t>(n));
    }
    BIO_free(bio);
    return out;
}

std::string ToPem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    std::string out;
    // No cipher is passed, so the PEM text holds the key unencrypted; EnsureCertificate saves it
    // with mode 0600.
    if (bio && PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        out.assign(data, static_cast<std::size_t>(n));
    }
    BIO_free(bio);
    return out;
}

// The stream's block ends before chmod and rename, so the file is closed by then. The mode is set
// under the temporary name, so `path` never shows the new content with other permissions. After a
// failure `path` keeps what it had.
bool WriteFile(const std::string& path, const std::string& text, mode_t mode)
{
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out || !(out << text) || !out.flush()) {
            return false;
        }
    }
    return chmod(temp.c_str(), mode) == 0 && std::rename(temp.c_str(), path.c_str()) == 0;
}

bool IsAddress(const std::string& name)
{
    // Sixteen bytes fit an IPv6 address, the larger of the two kinds. The parsed value is not
    // used, and host names are not looked up.
    unsigned char buf[16];
    return inet_pton(AF_INET, name.c_str(), buf) == 1 ||
           inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

// A certificate with a random serial, valid from an hour ago for 825 days.
X509* NewCertificate(const std::string& commonName, EVP_PKEY* key)
{
    X509* cert = X509_new();
    if (!cert) {
        return nullptr;
    }
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the serial below 2^63, so its signed DER form needs no ninth
    // byte.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    // X.509 counts versions from zero: 2 means version 3, which extensions require.
    X509_set_version(cert, 2);
    // The hour of slack lets a client whose clock runs a little behind accept a certificate made
    // just now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 825L * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Quorvel server"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    // The issuer name, extensions and signature are still missing; Generate adds them.
    X509_set_pubkey(cert, key);
    return cert;
}

// Values are in OpenSSL's configuration syntax. The context gives them the certificates they refer
// to: "hash" reads the subject's public key, "keyid:always" the issuer's key identifier. Both must
// therefore be in place before the call.
bool AddExtensions(X509* cert, X509* issuer,
                   const std::vector<std::pair<int, std::string>>& extensions)
{
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
    bool ok = true;
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str());
        // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
        // After one failure nothing more is added.
        ok = ok && ext && X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    return ok;
}

// A certificate authority of its own for `names` and the server certificate it signs. The
// authority may only vouch for those names (name constraints, no intermediate below it),
// and its key is dropped once it has signed: whoever trusts ca.pem trusts this service's
// names and nothing else, and no one can sign with it again.
bool Generate(const std::vector<std::string>& names, std::string& caPem, std::string& chainPem,
              std::string& keyPem)
{
    std::string san;
    std::string permitted;
    bool anyAddress = false;
    bool anyHost = false;
    for (const std::string& n : names) {
        const bool ip = IsAddress(n);
        const bool v6 = n.find(':') != std::string::npos;
        san += (san.empty() ? "" : ",") + std::string(ip ? "IP:" : "DNS:") + n;
        permitted += ",permitted;" +
                     (ip ? "IP:" + n + "/" +
                               (v6 ? "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff" : "255.255.255.255")
                         : "DNS:" + n);
        anyAddress = anyAddress || ip;
        anyHost = anyHost || !ip;
    }
    // A kind of name left unconstrained would be open to any value of that kind.
    if (!anyAddress) {
        permitted += ",excluded;IP:0.0.0.0/0.0.0.0,excluded;IP:::/::";
    }
    if (!anyHost) {
        // One permitted DNS entry rules out every other DNS name, and "invalid" is a reserved
        // top-level domain that no real host has.
        permitted += ",permitted;DNS:invalid";
    }
    const std::string cn = names.empty() ? "localhost" : names.front();
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* ca = caKey ? NewCertificate("Quorvel server authority for " + cn, caKey) : nullptr;
    X509* cert = key ? NewCertificate(cn, key) : nullptr;
    bool ok = ca && cert;
    if (ok) {
        X509_set_issuer_name(ca, X509_get_subject_name(ca));
        // The authority is its own issuer. Signing comes last because the signature covers the
        // names and extensions; a later change would break it.
        ok = AddExtensions(ca, ca,
                           {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                            {NID_key_usage, "critical,keyCertSign,cRLSign"},
                            {NID_subject_key_identifier, "hash"},
                            {NID_name_constraints, "critical" + permitted}}) &&
             X509_sign(ca, caKey, EVP_sha256()) > 0;
    }
    if (ok) {
        X509_set_issuer_name(cert, X509_get_subject_name(ca));
        // The authority key identifier is taken from the one just added to `ca`, so the authority
        // has to be finished first.
        ok = AddExtensions(cert, ca,
                           {{NID_basic_constraints, "critical,CA:FALSE"},
                            {NID_key_usage, "critical,digitalSignature"},
                            {NID_ext_key_usage, "serverAuth"},
                            {NID_authority_key_identifier, "keyid:always"},
                            {NID_subject_alt_name, san}}) &&
             X509_sign(cert, caKey, EVP_sha256()) > 0;
    }
    if (ok) {
        caPem = ToPem(ca);
        // A TLS server sends its own certificate first and its issuer after it, so the order
        // matters.
        chainPem = ToPem(cert) + caPem;
        keyPem = ToPem(key);
        ok = !caPem.empty() && !keyPem.empty();
    }
    X509_free(ca);
    X509_free(cert);
    EVP_PKEY_free(caKey);
    EVP_PKEY_free(key);
    return ok;
}

} // namespace

// `certPem` receives the chain, server certificate and authority together, and `caFile` is set
// even when the call fails. `names` matters only when a set is made: a complete kept set is
// returned as it stands, so new names take effect once one of its files is gone.
bool EnsureCertificate(const std::string& dir, const std::vector<std::string>& names,
                       std::string& certPem, std::string& keyPem, std::string& caFile,
                       std::string& error)
{
    const std::string caPath = dir + "/ca.pem";
    const std::string chainPath = dir + "/cert.pem";
    const std::string keyPath = dir + "/key.pem";
    caFile = caPath;
    std::string caPem;
    // An older data directory kept a self-signed authority as the server's own
    // certificate (ca.pem with key.pem, no cert.pem): it is replaced.
    if (ReadKept(chainPath, certPem) && ReadKept(keyPath, keyPem) && ReadKept(caPath, caPem)) {
        return true;
    }
    // This makes one level only; the data directory itself must exist already.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + dir;
        return false;
    }
    if (!Generate(names, caPem, certPem, keyPem)) {
        error = "cannot make a TLS certificate";
        return false;
    }
    // The server's certificate last: a set without it is made again.
    if (!WriteFile(caPath, caPem, 0644) || !WriteFile(keyPath, keyPem, 0600) ||
        !WriteFile(chainPath, certPem, 0644)) {
        error = "cannot write the TLS certificate to " + dir;
        return false;
    }
    return true;
}

bool EnsureSecretKey(const std::string& path, std::string& key, std::string& error)
{
    // Any length other than 32 bytes counts as missing, and the file is replaced with a new key.
    if (ReadWholeFile(path, key) && key.size() == 32) {
        return true;
    }
    key.assign(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), 32) != 1 ||
        !WriteFile(path, key, 0600)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace qs
