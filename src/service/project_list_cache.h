#pragma once

#include "service/project.h"

#include <QByteArray>
#include <QString>

class Profile;

// The last project list that the service gave, kept in a file beside the profile, so that a
// capture made while the service cannot be reached still offers those projects. The file is
// the user's (mode 0600) and is replaced whole or not at all; it holds the service's
// projects in the form of an active-projects answer, never the local targets.
class ProjectListCache
{
public:
    explicit ProjectListCache(QString path) : m_path(std::move(path)) {}

    // The file beside `profile`'s own.
    static QString PathBeside(const Profile& profile);

    QString Path() const { return m_path; }

    // Keeps the service's projects of `projects`. A list the file holds already is not
    // written again. False, with `problem` set, when the file could not be written; the
    // one it replaces then stays as it was.
    bool Store(const ProjectList& projects, QString& problem);
    // Replaces `projects` by the kept ones, each marked not reachable, followed by the local
    // targets; entries are reused by id as a refresh from the service does. Without a file,
    // or with one that cannot be read as a list, only the local targets. The number of kept
    // projects restored.
    int Restore(ProjectList& projects) const;
    // Deletes the file (the account it belongs to has been forgotten).
    void Forget();

    // The file's text for `projects`.
    static QByteArray Serialise(const ProjectList& projects);

private:
    QString m_path;
};
