#pragma once

#include <QStringList>

class Profile;

// What the command line asks for before any window exists.
namespace command_line {

// True when "-resetcreds" appears anywhere in the arguments after the program name, in
// any letter case.
bool AsksForCredentialsReset(const QStringList& arguments);

// Leaves the stored user name and password as empty values, which count as none.
void ResetStoredCredentials(Profile& profile);

} // namespace command_line
