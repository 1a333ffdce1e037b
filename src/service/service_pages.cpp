/*
 * Turns a page or an item id into what the browser is to open, depending on whether the profile
 * names a server of its own. Both public functions ask OwnHost: an empty answer selects the
 * built-in address for a page and an empty path for an item. The setting is read anew on each
 * call.
 */
#include "service/service_pages.h"

#include "platform/profile/profile.h"
#include "service/service_host.h"
#include "settings/build_config.h"
#include "settings/profile_keys.h"

#include <algorithm>

namespace {

struct PageAddress
{
    const char* path; // on a service of the user's own choosing
    const char* builtIn;
};

PageAddress AddressOf(ServicePage page)
{
    switch (page) {
    case ServicePage::WebSite:
        return {"/", build_config::kMakerWebSite};
    case ServicePage::Support:
        return {"/support", build_config::kSupportUrl};
    case ServicePage::Forum:
        return {"/forum", build_config::kForumUrl};
    case ServicePage::ForgotPassword:
        return {"/account/forgot", build_config::kForgotPasswordUrl};
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return {"/", build_config::kMakerWebSite};
}

// The host the user chose, or an empty text when the built-in service is used.
QString OwnHost(const Profile& profile)
{
    const QString host =
        profile.GetProfileString(QString::fromLatin1(settings::kServerName.section),
                                 QString::fromLatin1(settings::kServerName.key), QString());
    for (const ServiceHost& builtIn : BuiltInHosts()) {
        // Only the name counts, compared case-sensitively; the port plays no part.
        if (host == builtIn.host) {
            return QString();
        }
    }
    return host;
}

} // namespace

QString ServicePageUrl(const Profile& profile, ServicePage page)
{
    const PageAddress address = AddressOf(page);
    const QString host = OwnHost(profile);
    if (host.isEmpty()) {
        return QString::fromUtf8(address.builtIn);
    }
    // An address literal of IPv6 needs its brackets in an address.
    const bool bracket = host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['));
    return QStringLiteral("https://") +
           (bracket ? QLatin1Char('[') + host + QLatin1Char(']') : host) +
           QString::fromLatin1(address.path);
}

QString ServiceItemPath(const Profile& profile, const QString& itemId)
{
    // all_of is true for an empty range, hence the separate isEmpty test. Only ASCII digits pass,
    // so "12/a" gives an empty path.
    const bool digits = !itemId.isEmpty() && std::all_of(itemId.begin(), itemId.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (!digits || OwnHost(profile).isEmpty()) {
        return QString();
    }
    return QStringLiteral("/items/") + itemId;
}
