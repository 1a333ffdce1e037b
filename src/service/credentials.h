#pragma once

#include <QString>

class Profile;

// The user name and password of the service account, kept encrypted in the profile as
// the binary values "User" and "Pwd" of section "Capture", each under a key of its own.

// Fills `user` and `password` from the profile. A value that is absent, empty or does not
// decrypt leaves its argument unchanged.
void ReadCredentials(const Profile& profile, QString& user, QString& password);

enum class StoreResult
{
    Stored,            // both values written
    CipherUnavailable, // the cipher could not be set up (OpenSSL's legacy provider missing)
    NotWritten         // encrypted, but the profile refused the write
};

// Encrypts and writes both values; a value whose encryption fails is not written. Stored
// only when both values are in the profile.
StoreResult StoreCredentials(Profile& profile, const QString& user, const QString& password);

// The message for a sign-in whose credentials could not be stored; empty for Stored.
QString StoreFailureText(StoreResult result, const Profile& profile);
