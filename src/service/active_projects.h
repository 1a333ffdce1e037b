#pragma once

#include "service/project.h"

#include <QString>

class CInetComm;

// Fetches "summary/active_projects.xml" and brings `projects` up to date (local targets
// last when `addLocalTargets`). A service result code; on failure `projects` is unchanged.
int LoadActiveProjects(CInetComm* comm, ProjectList* projects, bool addLocalTargets);

// Brings `projects` up to date from the text of an active-projects answer: entries are
// reused by id, entries no longer listed are deleted. An answer that does not parse leaves
// only the local targets (when asked for).
void ApplyActiveProjects(const QString& answer, ProjectList& projects, bool addLocalTargets);

// Appends the local targets "Email", "Print", "Save" and "Copy", in that order.
void AppendLocalTargets(ProjectList& projects);
// Whether an entry is one of the local targets that AppendLocalTargets makes.
bool IsLocalTarget(const CProject& project);
