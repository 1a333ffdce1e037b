#pragma once

#include "app/base_dialog.h"
#include "platform/profile/profile.h"
#include "settings/profile_keys.h"

#include <QString>

// A test's resident shell past its first run, talking only to a loopback service on `port`:
// the profile names that service, and the collaborators reach it and nothing else (no
// autostart entry of the user's, a network that is always there, short connect waits).
inline void UseLoopbackService(Profile& profile, CBaseDialog::Collaborators& base, int port,
                               const QString& configDir)
{
    settings::WriteInt(profile, settings::kHighlightColour, 360); // no first-run steps
    settings::WriteString(profile, settings::kServerName, QStringLiteral("127.0.0.1"));
    settings::WriteInt(profile, settings::kServerPort, port);
    base.profile = &profile;
    base.startup.configDir = configDir;
    base.startup.programPath = QStringLiteral("/usr/bin/true");
    base.service.hosts = {{QStringLiteral("127.0.0.1"), port}};
    base.service.hasNetwork = [] { return true; };
    base.service.limits.connectSeconds = 5;
}
