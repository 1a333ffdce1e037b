/*
 * Derives the stored forms of a password, one HashPassword result and two Digest hashes, and hands
 * them to Storage for a new account or a password change. The plain password itself is not passed
 * on.
 */
#include "api/new_account.h"

#include "http/digest_auth.h"
#include "http/passwords.h"
#include "storage/storage.h"

#include <ctime>

namespace qs {

std::int64_t CreateAccountWithProject(Storage& storage, const std::string& realm,
                                      const std::string& login, const std::string& email,
                                      const std::string& password)
{
    if (storage.FindAccount(login)) {
        return 0; // taken: no need to spend a slow hash on it
    }
    Account account;
    account.login = login;
    account.email = email;
    account.passwordHash = HashPassword(password);
    // The Digest hashes cover login and realm as well as the password, so they stop matching if
    // either changes later.
    account.ha1Md5 = DigestHa1(DigestAlgorithm::Md5, login, realm, password);
    account.ha1Sha256 = DigestHa1(DigestAlgorithm::Sha256, login, realm, password);
    account.created = static_cast<std::int64_t>(std::time(nullptr));
    // An empty hash means that hashing failed; nothing is stored then.
    if (account.passwordHash.empty()) {
        return 0;
    }
    Project personal;
    personal.name = kPersonalProjectName;
    personal.isPersonal = true;
    personal.usePng = true;
    personal.jpegCompression = 50;
    personal.allowAttachments = false;
    return storage.CreateAccount(account, personal);
}

bool ChangePassword(Storage& storage, const std::string& realm, std::int64_t accountId,
                    const std::string& login, const std::string& password)
{
    const std::string hash = HashPassword(password);
    // The && keeps SetPassword from running with an empty hash, so the old password stays in
    // force.
    return !hash.empty() &&
           storage.SetPassword(accountId, hash,
                               DigestHa1(DigestAlgorithm::Md5, login, realm, password),
                               DigestHa1(DigestAlgorithm::Sha256, login, realm, password));
}

} // namespace qs
