#pragma once

#include "main/server_app.h"

#include <string>
#include <vector>

namespace qs {

// Reads the command line of `quorvel-server` (without the program name) into settings.
// False with a message in `error` for an unknown flag or a bad value; `help` is set for
// --help.
bool ParseServeOptions(const std::vector<std::string>& args, ServerSettings& settings,
                       std::string& error, bool& help);
// The default data directory: $XDG_DATA_HOME/quorvel-server, or ~/.local/share/... .
std::string DefaultDataDir();
extern const char kServeUsage[];

} // namespace qs
