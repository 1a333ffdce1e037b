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
    if (!stored.isEmpty() && crypto.DeriveKey(QString::fromUtf8(passphrase))) {
        crypto.DecryptString(stored, text); // leaves `text` unchanged on failure
    }
}

void StoreOne(CCrypto& crypto, Profile& profile, const settings::ProfileValue& value,
              const char* passphrase, const QString& text)
{
    QByteArray encrypted;
    if (crypto.DeriveKey(QString::fromUtf8(passphrase)) && crypto.EncryptString(text, encrypted)) {
        settings::WriteBinary(profile, value, encrypted);
    }
}

} // namespace

void ReadCredentials(const Profile& profile, QString& user, QString& password)
{
    CCrypto crypto;
    ReadOne(crypto, profile, settings::kUser, service_config::kUserPassphrase, user);
    ReadOne(crypto, profile, settings::kPassword, service_config::kPasswordPassphrase, password);
}

void StoreCredentials(Profile& profile, const QString& user, const QString& password)
{
    CCrypto crypto;
    StoreOne(crypto, profile, settings::kUser, service_config::kUserPassphrase, user);
    StoreOne(crypto, profile, settings::kPassword, service_config::kPasswordPassphrase, password);
}
