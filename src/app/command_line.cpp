/*
 * Recognises the credentials reset switch and overwrites both stored values with empty ones.
 */
#include "app/command_line.h"

#include "settings/profile_keys.h"

namespace command_line {

bool AsksForCredentialsReset(const QStringList& arguments)
{
    // mid(1) drops the program name, so {"app", "-X", "-ResetCreds"} becomes "-x -resetcreds";
    // being a substring test, it accepts "--resetcreds" as well.
    const QString rest = arguments.mid(1).join(QLatin1Char(' ')).toLower();
    return rest.contains(QStringLiteral("-resetcreds"));
}

void ResetStoredCredentials(Profile& profile)
{
    settings::WriteBinary(profile, settings::kUser, QByteArray());
    settings::WriteBinary(profile, settings::kPassword, QByteArray());
}

} // namespace command_line
