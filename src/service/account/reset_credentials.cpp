#include "service/account/reset_credentials.h"

#include "platform/profile/profile.h"
#include "service/account/sign_out.h"
#include "service/inet_comm.h"
#include "service/project_list_cache.h"
#include "settings/profile_keys.h"

void ResetCredentials(std::unique_ptr<CInetComm>& comm, ProjectList& projects)
{
    Profile& profile = *comm->Context().profile;
    if (settings::ReadBinary(profile, settings::kUser).isEmpty()) {
        return;
    }
    SignOut(comm.get());
    settings::WriteBinary(profile, settings::kUser, QByteArray());
    settings::WriteBinary(profile, settings::kPassword, QByteArray());
    while (!projects.empty()) {
        projects.pop_back();
    }
    // The kept list is the forgotten account's: the next one must not be offered it.
    ProjectListCache(ProjectListCache::PathBeside(profile)).Forget();
    // The old client goes first: its connection, and all it learned, close with it.
    const ServiceContext context = comm->Context();
    comm.reset();
    comm = std::make_unique<CInetComm>(context);
}
