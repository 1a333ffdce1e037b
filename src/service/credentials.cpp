/*
 * Moves the user name and password between the profile and plain text, one value at a time. Each
 * value gets its key derived from its own passphrase just before it is encrypted or decrypted, so
 * a single CCrypto can serve both in turn. Failures when reading are silent, while failures when
 * storing come back as a result that StoreFailureText turns into a message.
 */
#include "service/credentials.h"

#include "platform/profile/profile.h"
#include "service/crypto.h"
#include "service/service_config.h"
#include "settings/profile_keys.h"

namespace {

void ReadOne(CCrypto& crypto, const Profile& profile, const settings::ProfileValue& value,
             const char* passphrase, QString& text)
{
    const QByteArray stored = settings::ReadBinary(profile, value);
    // An empty value, as left by a credentials reset, counts as absent and is not decrypted.
    if (!stored.isEmpty() && crypto.DeriveKey(QString::fromUtf8(passphrase))) {
        crypto.DecryptString(stored, text); // leaves `text` unchanged on failure
    }
}

StoreResult StoreOne(CCrypto& crypto, Profile& profile, const settings::ProfileValue& value,
                     const char* passphrase, const QString& text)
{
    QByteArray encrypted;
    // Key derivation has to come first, because EncryptString refuses to work without a key.
    // Nothing is written unless both succeed.
    if (!crypto.DeriveKey(QString::fromUtf8(passphrase)) ||
        !crypto.EncryptString(text, encrypted)) {
        return StoreResult::CipherUnavailable;
    }
    return settings::WriteBinary(profile, value, encrypted) ? StoreResult::Stored
                                                            : StoreResult::NotWritten;
}

} // namespace

void ReadCredentials(const Profile& profile, QString& user, QString& password)
{
    CCrypto crypto;
    ReadOne(crypto, profile, settings::kUser, service_config::kUserPassphrase, user);
    ReadOne(crypto, profile, settings::kPassword, service_config::kPasswordPassphrase, password);
}

StoreResult StoreCredentials(Profile& profile, const QString& user, const QString& password)
{
    CCrypto crypto;
    const StoreResult first =
        StoreOne(crypto, profile, settings::kUser, service_config::kUserPassphrase, user);
    // Runs even when the user name failed, so both values are attempted.
    const StoreResult second = StoreOne(crypto, profile, settings::kPassword,
                                        service_config::kPasswordPassphrase, password);
    // The first failure wins: NotWritten for the user name and Stored for the password gives
    // NotWritten.
    return first != StoreResult::Stored ? first : second;
}

QString StoreFailureText(StoreResult result, const Profile& profile)
{
    switch (result) {
    case StoreResult::Stored:
        // Leaves the switch for the empty text at the end.
        break;
    case StoreResult::CipherUnavailable:
        return QStringLiteral(
            "Your user name and password cannot be stored on this computer: the RC2 cipher "
            "of OpenSSL's legacy provider (the module \"legacy.so\") could not be loaded.\n\n"
            "Install OpenSSL's legacy provider (on Debian it comes with the libssl3 "
            "package), make sure OPENSSL_MODULES does not point elsewhere, and sign in "
            "again.");
    case StoreResult::NotWritten:
        return QStringLiteral("Your user name and password could not be stored: the settings "
                              "file \"%1\" cannot be written.")
            .arg(profile.FilePath());
    }
    return QString();
}
