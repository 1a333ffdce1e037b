#pragma once

#include <QString>
#include <QStringList>

class Profile;

// What the command line asks for before any window exists.
namespace command_line {

// True when "-resetcreds" appears anywhere in the arguments after the program name, in
// any letter case.
bool AsksForCredentialsReset(const QStringList& arguments);

// Leaves the stored user name and password as empty values, which count as none, and
// forgets the kept copy of the account's project list.
void ResetStoredCredentials(Profile& profile);

// The options of the form "--name". The single-dash words of the start-up registration
// ("-keepalive", "-resetcreds") keep their meaning and any other text is ignored, but an
// unknown "--" option is a mistake worth saying.
inline constexpr int kMaxDelaySeconds = 60;

struct Options
{
    enum class Action
    {
        Run,     // start resident (or wake the resident instance)
        Capture, // --capture: a capture in the resident instance, started first if need be
        Reopen,  // --reopen: the last capture opened again there, started first if need be
        Help,
        Version,
        Mistake, // an unknown "--" option or a bad value: `error` says which
    };
    Action action = Action::Run;
    // --type full|window|content: the capture types 1, 2 and 3; 0 for the profile's type.
    int captureType = 0;
    // --delay N: seconds (0 to kMaxDelaySeconds) before that capture starts.
    int delaySeconds = 0;
    QString error;
};
Options ParseOptions(const QStringList& arguments);

// The text of --help.
QString UsageText();

// The argument of the wake request that asks the resident instance for a capture of a
// type (0: the profile's) after a delay in seconds ("capture <type> <delay>", the delay left
// out when 0), and its reading there (type -1 when the argument asks no capture; delay 0
// when none or out of range).
QByteArray CaptureRequest(int captureType, int delaySeconds = 0);
int CaptureTypeOfRequest(const QByteArray& argument);
// The wake request that asks the resident instance to open the last capture again.
QByteArray ReopenRequest();
int CaptureDelayOfRequest(const QByteArray& argument);

} // namespace command_line
