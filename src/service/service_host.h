#pragma once

#include <QString>
#include <vector>

struct ServiceHost
{
    QString host;
    int port = 80;
};

// The service's built-in hosts in the order they are tried while signing in: its web host
// (also the default of the "Server" "name" setting), then its alternate web host. Both
// names are build settings.
std::vector<ServiceHost> BuiltInHosts();
