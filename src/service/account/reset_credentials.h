#pragma once

#include "service/project.h"

#include <memory>

class CInetComm;

// The tray's "Reset Credentials": when a user name is stored, signs out, leaves the stored
// user name and password empty, empties the project list and forgets its kept copy
// (ProjectListCache), and replaces `comm` by a fresh client with the same collaborators, so
// that the next request asks for a sign-in. Without a stored user name it does nothing.
void ResetCredentials(std::unique_ptr<CInetComm>& comm, ProjectList& projects);
