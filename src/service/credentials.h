#pragma once

#include <QString>

class Profile;

// The user name and password of the service account, kept encrypted in the profile as
// the binary values "User" and "Pwd" of section "Capture", each under a key of its own.

// Fills `user` and `password` from the profile. A value that is absent, empty or does not
// decrypt leaves its argument unchanged.
void ReadCredentials(const Profile& profile, QString& user, QString& password);

// Encrypts and writes both values; a value whose encryption fails is not written.
void StoreCredentials(Profile& profile, const QString& user, const QString& password);
