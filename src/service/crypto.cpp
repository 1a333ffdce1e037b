#include "service/crypto.h"

#include "service/openssl_library.h"

#include <QtEndian>
#include <array>
#include <memory>

namespace {

constexpr int kKeyBytes = 16;    // the whole MD5 digest
constexpr size_t kKeyBits = 128; // RC2 effective key length
constexpr int kBlock = 8;

struct CipherDeleter
{
    void operator()(EVP_CIPHER* c) const { OpenSsl().EVP_CIPHER_free(c); }
    void operator()(EVP_CIPHER_CTX* c) const { OpenSsl().EVP_CIPHER_CTX_free(c); }
    void operator()(EVP_MD* m) const { OpenSsl().EVP_MD_free(m); }
};

// Runs RC2-CBC over `in` in one final block sequence. The output has room for the padded
// length (up to one block more than the input), so every string can be stored, even the
// empty one.
bool Rc2(OSSL_LIB_CTX* libctx, const QByteArray& key, const QByteArray& in, bool encrypt,
         QByteArray& out)
{
    std::unique_ptr<EVP_CIPHER, CipherDeleter> cipher(
        OpenSsl().EVP_CIPHER_fetch(libctx, "RC2-CBC", nullptr));
    std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> ctx(OpenSsl().EVP_CIPHER_CTX_new());
    if (!cipher || !ctx || key.size() != kKeyBytes) {
        return false;
    }
    const std::array<unsigned char, kBlock> iv{};
    size_t keyBits = kKeyBits;
    const OSSL_PARAM params[] = {
        OpenSsl().OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_RC2_KEYBITS, &keyBits),
        OpenSsl().OSSL_PARAM_construct_end()};
    const int enc = encrypt ? 1 : 0;
    if (OpenSsl().EVP_CipherInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, enc, nullptr) !=
            1 ||
        OpenSsl().EVP_CIPHER_CTX_set_key_length(ctx.get(), kKeyBytes) != 1 ||
        OpenSsl().EVP_CIPHER_CTX_set_params(ctx.get(), params) != 1 ||
        OpenSsl().EVP_CipherInit_ex2(ctx.get(), nullptr,
                                     reinterpret_cast<const unsigned char*>(key.constData()),
                                     iv.data(), enc, nullptr) != 1) {
        return false;
    }
    QByteArray result(in.size() + kBlock, Qt::Uninitialized);
    auto* dst = reinterpret_cast<unsigned char*>(result.data());
    int written = 0;
    int last = 0;
    if (OpenSsl().EVP_CipherUpdate(ctx.get(), dst, &written,
                                   reinterpret_cast<const unsigned char*>(in.constData()),
                                   static_cast<int>(in.size())) != 1 ||
        OpenSsl().EVP_CipherFinal_ex(ctx.get(), dst + written, &last) != 1) {
        result.fill('\0');
        return false;
    }
    result.truncate(written + last);
    out = result;
    return true;
}

// Writes the shortest of three prefixes that ReadLength understands. Length 5 becomes 05; 300
// becomes ff 2c 01; 70000 becomes ff ff ff 70 11 01 00.
void AppendLength(QByteArray& out, quint64 n)
{
    if (n < 255) {
        out.append(static_cast<char>(n));
        return;
    }
    out.append('\xff');
    // 0xfffe and 0xffff are kept out of the 16-bit form, because ReadLength takes the first as the
    // UTF-16 mark and the second as the announcement of a 32-bit length.
    if (n < 0xfffe) {
        char b[2];
        qToLittleEndian(static_cast<quint16>(n), b);
        out.append(b, 2);
        return;
    }
    out.append("\xff\xff", 2);
    char b[4];
    qToLittleEndian(static_cast<quint32>(n), b);
    out.append(b, 4);
}

// Reads one length prefix; `utf16` is set when the string is marked as 16-bit characters.
bool ReadLength(const QByteArray& bytes, qsizetype& pos, quint64& n, bool& utf16)
{
    const auto left = [&](qsizetype need) { return bytes.size() - pos >= need; };
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    utf16 = false;
    // Two rounds, because a UTF-16 mark may precede the real prefix: ff fe ff 03 sets `utf16` in
    // the first round and gives n = 3 in the second.
    for (int round = 0; round < 2; ++round) {
        if (!left(1)) {
            return false;
        }
        if (p[pos] != 0xff) {
            n = p[pos++];
            return true;
        }
        // Needs the ff byte and the two bytes of the word after it.
        if (!left(3)) {
            return false;
        }
        const quint16 word = qFromLittleEndian<quint16>(p + pos + 1);
        pos += 3;
        if (word == 0xfffe && !utf16) {
            utf16 = true; // the real prefix follows
            continue;
        }
        if (word != 0xffff) {
            n = word;
            return true;
        }
        if (!left(4)) {
            return false;
        }
        n = qFromLittleEndian<quint32>(p + pos);
        pos += 4;
        return true;
    }
    return false;
}

} // namespace

CCrypto::CCrypto()
{
    if (!OpenSsl().ready) {
        return;
    }
    m_hCryptProv = OpenSsl().OSSL_LIB_CTX_new();
    if (!m_hCryptProv) {
        return;
    }
    m_pDefaultProvider = OpenSsl().OSSL_PROVIDER_load(m_hCryptProv, "default");
    m_pLegacyProvider = OpenSsl().OSSL_PROVIDER_load(m_hCryptProv, "legacy");
    m_hHash = OpenSsl().EVP_MD_CTX_new();
    if (!m_pDefaultProvider || !m_pLegacyProvider || !m_hHash) {
        OpenSsl().EVP_MD_CTX_free(m_hHash);
        m_hHash = nullptr;
    }
}

CCrypto::~CCrypto()
{
    m_file.fill('\0');
    m_hKey.fill('\0');
    if (!m_hCryptProv) {
        return; // nothing was made (or libcrypto is not there)
    }
    OpenSsl().EVP_MD_CTX_free(m_hHash);
    if (m_pLegacyProvider) {
        OpenSsl().OSSL_PROVIDER_unload(m_pLegacyProvider);
    }
    if (m_pDefaultProvider) {
        OpenSsl().OSSL_PROVIDER_unload(m_pDefaultProvider);
    }
    OpenSsl().OSSL_LIB_CTX_free(m_hCryptProv);
}

bool CCrypto::DeriveKey(const QString& passphrase)
{
    if (!Ready()) {
        return false;
    }
    m_hKey.fill('\0');
    m_hKey.clear();
    std::unique_ptr<EVP_MD, CipherDeleter> md5(
        OpenSsl().EVP_MD_fetch(m_hCryptProv, "MD5", nullptr));
    const QByteArray bytes = passphrase.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!md5 || OpenSsl().EVP_MD_CTX_reset(m_hHash) != 1 ||
        OpenSsl().EVP_DigestInit_ex2(m_hHash, md5.get(), nullptr) != 1 ||
        OpenSsl().EVP_DigestUpdate(m_hHash, bytes.constData(), static_cast<size_t>(bytes.size())) !=
            1 ||
        OpenSsl().EVP_DigestFinal_ex(m_hHash, digest, &length) != 1 || length != kKeyBytes) {
        return false;
    }
    m_hKey = QByteArray(reinterpret_cast<const char*>(digest), kKeyBytes);
    return true;
}

// The prefix counts UTF-8 bytes, not characters: "é" is stored as 02 c3 a9, and an empty text as
// the single byte 00.
QByteArray CCrypto::PlainForm(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray plain;
    AppendLength(plain, static_cast<quint64>(utf8.size()));
    plain.append(utf8);
    return plain;
}

// Works on the copy `at` and assigns `text` and `pos` only once the whole string is known to be
// there, so a failure changes neither.
bool CCrypto::ReadPlainForm(const QByteArray& bytes, qsizetype& pos, QString& text)
{
    quint64 n = 0;
    bool utf16 = false;
    qsizetype at = pos;
    if (!ReadLength(bytes, at, n, utf16)) {
        return false;
    }
    // `n` counts 16-bit units for UTF-16 text. It came from at most 32 bits, so doubling it cannot
    // overflow 64.
    const quint64 size = utf16 ? n * 2 : n;
    if (size > static_cast<quint64>(bytes.size() - at)) {
        return false; // the prefix promises more than follows: damaged
    }
    const char* data = bytes.constData() + at;
    if (utf16) {
        QString wide(static_cast<qsizetype>(n), Qt::Uninitialized);
        // Units are assembled from bytes, since `data` may start at an odd address and the stored
        // order is little-endian.
        for (quint64 i = 0; i < n; ++i) {
            wide[static_cast<qsizetype>(i)] =
                QChar(qFromLittleEndian<quint16>(data + 2 * static_cast<qsizetype>(i)));
        }
        text = wide;
    } else {
        text = QString::fromUtf8(data, static_cast<qsizetype>(n));
    }
    pos = at + static_cast<qsizetype>(size);
    return true;
}

bool CCrypto::Encrypt(QByteArray& out)
{
    QByteArray plain;
    // Takes the plain data out of the object, so m_file is empty afterwards whether or not
    // encryption succeeds.
    plain.swap(m_file);
    m_filePos = 0;
    const bool ok = Ready() && Rc2(m_hCryptProv, m_hKey, plain, true, out);
    plain.fill('\0');
    return ok;
}

bool CCrypto::Decrypt(const QByteArray& in)
{
    // Earlier content is overwritten first, so a failed decryption leaves m_file empty instead of
    // holding the previous result.
    m_file.fill('\0');
    m_file.clear();
    m_filePos = 0;
    QByteArray plain;
    if (!Ready() || !Rc2(m_hCryptProv, m_hKey, in, false, plain)) {
        return false;
    }
    m_file.swap(plain);
    return true;
}

bool CCrypto::EncryptString(const QString& text, QByteArray& out)
{
    if (!Ready() || m_hKey.isEmpty()) {
        return false;
    }
    m_file.fill('\0');
    m_file = PlainForm(text);
    return Encrypt(out);
}

bool CCrypto::EncryptObject(const ICryptoSerializable& object, QByteArray& out)
{
    if (!Ready() || m_hKey.isEmpty()) {
        return false;
    }
    m_file.fill('\0');
    m_file.clear();
    // Encryption is skipped when the object reports that it could not be serialized.
    return object.Serialize(m_file) && Encrypt(out);
}

bool CCrypto::DecryptString(const QByteArray& in, QString& text)
{
    if (!Ready() || m_hKey.isEmpty() || !Decrypt(in)) {
        return false;
    }
    // Reading starts at 0, where Decrypt set m_filePos, and leaves it just behind the string. The
    // decrypted bytes stay in m_file until a later operation or the destructor overwrites them.
    return ReadPlainForm(m_file, m_filePos, text);
}

bool CCrypto::DecryptObject(const QByteArray& in, ICryptoSerializable& object)
{
    if (!Ready() || m_hKey.isEmpty() || !Decrypt(in)) {
        return false;
    }
    // The object gets the whole decrypted buffer and interprets it itself; m_filePos is not used
    // here.
    return object.Deserialize(m_file);
}
