#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qs {

// The operator command `quorvel-server admin ...` on a data directory: adds projects and
// product versions, lists accounts and items, sets the announced version, makes
// password-reset links, checks the database. The exit status.
int RunAdmin(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace qs
