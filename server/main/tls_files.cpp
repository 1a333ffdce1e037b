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
    if (bio && PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        out.assign(data, static_cast<std::size_t>(n));
    }
    BIO_free(bio);
    return out;
}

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

bool Generate(const std::vector<std::string>& names, std::string& certPem, std::string& keyPem)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok) {
        unsigned char serial[8];
        RAND_bytes(serial, sizeof serial);
        serial[0] &= 0x7f;
        BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
        BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
        BN_free(bn);
        X509_set_version(cert, 2);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 825L * 24 * 3600);
        X509_NAME* name = X509_get_subject_name(cert);
        const std::string cn = names.empty() ? "localhost" : names.front();
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Quorvel server"), -1, -1,
                                   0);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509_set_pubkey(cert, key);
        std::string san;
        for (const std::string& n : names) {
            unsigned char buf[16];
            const bool ip =
                inet_pton(AF_INET, n.c_str(), buf) == 1 || inet_pton(AF_INET6, n.c_str(), buf) == 1;
            san += (san.empty() ? "" : ",") + std::string(ip ? "IP:" : "DNS:") + n;
        }
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        // Its own trust anchor: the client names this file as an extra CA.
        const std::pair<int, std::string> extensions[] = {
            {NID_basic_constraints, "critical,CA:TRUE"},
            {NID_key_usage, "critical,digitalSignature,keyCertSign"},
            {NID_ext_key_usage, "serverAuth"},
            {NID_subject_alt_name, san}};
        for (const auto& [nid, value] : extensions) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str());
            ok = ok && ext && X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
        ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
    }
    if (ok) {
        certPem = ToPem(cert);
        keyPem = ToPem(key);
        ok = !certPem.empty() && !keyPem.empty();
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

} // namespace

bool EnsureCertificate(const std::string& dir, const std::vector<std::string>& names,
                       std::string& certPem, std::string& keyPem, std::string& caFile,
                       std::string& error)
{
    const std::string certPath = dir + "/ca.pem";
    const std::string keyPath = dir + "/key.pem";
    caFile = certPath;
    if (ReadKept(certPath, certPem) && ReadKept(keyPath, keyPem)) {
        return true;
    }
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + dir;
        return false;
    }
    if (!Generate(names, certPem, keyPem)) {
        error = "cannot make a TLS certificate";
        return false;
    }
    // The key first: a certificate without its key would be read back as half a pair.
    if (!WriteFile(keyPath, keyPem, 0600) || !WriteFile(certPath, certPem, 0644)) {
        error = "cannot write the TLS certificate to " + dir;
        return false;
    }
    return true;
}

bool EnsureSecretKey(const std::string& path, std::string& key, std::string& error)
{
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
