/*
 * Gives each ServiceContext its default host list, two entries both on port 80.
 */
#include "service/service_host.h"

#include "service/service_config.h"
#include "settings/build_config.h"

std::vector<ServiceHost> BuiltInHosts()
{
    return {{QString::fromUtf8(build_config::kWebHost), 80},
            {QString::fromUtf8(service_config::kAlternateWebHost), 80}};
}
