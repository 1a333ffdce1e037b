#pragma once

#include <QString>

class Profile;

// The web pages that the program opens in the browser for the service.
enum class ServicePage
{
    WebSite,        // the About box's web link
    Support,        // the editor toolbar's Help
    Forum,          // the sign-in dialog's Help
    ForgotPassword, // the sign-in dialog's "Forgot your password?"
};

// The address of `page`. A service of the user's own choosing (the "Server" "name" setting,
// naming neither built-in host) has these pages at the paths our own service serves them,
// over https like its sign-up; with the built-in service the built-in addresses apply.
QString ServicePageUrl(const Profile& profile, ServicePage page);

// The path of the item `itemId` on the service's web site, for a service of the user's own
// choosing (our own service serves it); empty with the built-in service, whose item pages
// are not known.
QString ServiceItemPath(const Profile& profile, const QString& itemId);
