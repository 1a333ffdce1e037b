#pragma once

#include <QByteArray>
#include <QString>

struct ossl_lib_ctx_st;
struct ossl_provider_st;
struct evp_md_ctx_st;

// An object that can write itself into bytes and read itself back, for EncryptObject and
// DecryptObject.
class ICryptoSerializable
{
public:
    virtual ~ICryptoSerializable() = default;
    virtual bool Serialize(QByteArray& out) const = 0;
    virtual bool Deserialize(const QByteArray& in) = 0;
};

// Turns strings into encrypted bytes and back under a key derived from a pass phrase:
// RC2-CBC with a 128-bit key (the whole MD5 digest of the pass phrase's bytes), 128
// effective key bits, an all-zero IV and PKCS#5 padding. RC2 lives in OpenSSL's legacy
// provider, which is loaded into a library context of this object alone, so nothing else
// in the process sees it.
//
// The plain form of a string is a length prefix (1, 3 or 7 bytes) and its UTF-8 bytes.
// Each use constructs its own object; nothing is kept between uses.
class CCrypto
{
public:
    CCrypto();
    virtual ~CCrypto();
    CCrypto(const CCrypto&) = delete;
    CCrypto& operator=(const CCrypto&) = delete;

    virtual bool DeriveKey(const QString& passphrase);
    virtual bool EncryptString(const QString& text, QByteArray& out);
    virtual bool EncryptObject(const ICryptoSerializable& object, QByteArray& out);
    virtual bool DecryptString(const QByteArray& in, QString& text);
    virtual bool DecryptObject(const QByteArray& in, ICryptoSerializable& object);
    // Encrypts the work buffer into `out` (the work buffer is then empty).
    virtual bool Encrypt(QByteArray& out);
    // Decrypts `in` into the work buffer, positioned at its start.
    virtual bool Decrypt(const QByteArray& in);

    // The plain form of a string, and reading one back from `bytes` at `pos` (false, with
    // `text` unchanged, when the bytes end before the string does).
    static QByteArray PlainForm(const QString& text);
    static bool ReadPlainForm(const QByteArray& bytes, qsizetype& pos, QString& text);

private:
    bool Ready() const { return m_hCryptProv && m_hHash; }

    ossl_lib_ctx_st* m_hCryptProv = nullptr; // private library context; null when unusable
    ossl_provider_st* m_pDefaultProvider = nullptr;
    ossl_provider_st* m_pLegacyProvider = nullptr;
    QByteArray m_hKey;                // derived key; empty before DeriveKey
    evp_md_ctx_st* m_hHash = nullptr; // MD5
    QByteArray m_file;                // work buffer with the plain bytes
    qsizetype m_filePos = 0;
};
