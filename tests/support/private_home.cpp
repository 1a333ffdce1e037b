// Linked into every test program (cmake/QuorvelTesting.cmake), before anything else runs:
// a test started by hand, from a debugger or from an IDE gets folders of its own, exactly
// as one started by CTest, so that no test can read, change or delete the files of the
// user who runs it (a test that empties the configuration folder would otherwise empty
// the real one). Under CTest the build has prepared a home for each test and marked it;
// anywhere else every folder is pointed into a fresh private one, removed at exit.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file that the build puts into each home it prepares; no one's own home has it.
constexpr const char* kMarker = "/.quorvel-test-home";

bool PreparedByTheBuild()
{
    const char* prepared = std::getenv("QUORVEL_TEST_HOME");
    const char* home = std::getenv("HOME");
    if (!prepared || !home || std::strcmp(prepared, home) != 0) {
        return false;
    }
    struct stat info
    {
    };
    return ::stat((std::string(prepared) + kMarker).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int RemoveOne(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

class PrivateHome
{
public:
    PrivateHome()
    {
        if (PreparedByTheBuild()) {
            return;
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvel-test-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            // Nowhere private to go: refuse to run rather than run in the user's folders.
            std::perror("quorvel tests: no private home could be made");
            std::_Exit(1);
        }
        m_root = pattern;
        const struct
        {
            const char* variable;
            const char* folder;
        } folders[] = {{"HOME", ""},
                       {"XDG_CONFIG_HOME", "/config"},
                       {"XDG_CACHE_HOME", "/cache"},
                       {"XDG_DATA_HOME", "/data"},
                       {"XDG_STATE_HOME", "/state"},
                       {"XDG_RUNTIME_DIR", "/runtime"}};
        for (const auto& entry : folders) {
            const std::string path = m_root + entry.folder;
            if ((*entry.folder && ::mkdir(path.c_str(), 0700) != 0) ||
                ::setenv(entry.variable, path.c_str(), 1) != 0) {
                std::perror("quorvel tests: the private home could not be set up");
                std::_Exit(1);
            }
        }
        // Started again from this test (a probe, a second instance), a program of ours
        // stays in the same folders.
        std::string marker = m_root + kMarker;
        if (FILE* file = std::fopen(marker.c_str(), "w")) {
            std::fclose(file);
        }
        ::setenv("QUORVEL_TEST_HOME", m_root.c_str(), 1);
    }

    ~PrivateHome()
    {
        if (!m_root.empty()) {
            ::nftw(m_root.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
        }
    }

    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

private:
    std::string m_root;
};

// Constructed before main() and before the other static objects of the program, so before
// QApplication and before any test reads a folder.
const PrivateHome privateHome __attribute__((init_priority(101)));

} // namespace
