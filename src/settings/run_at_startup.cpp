#include "settings/run_at_startup.h"

#include "platform/autostart/autostart_entry.h"
#include "platform/profile/profile.h"

namespace settings {

StartupRegistration StartupRegistration::ForThisProgram()
{
    return {Profile::DefaultConfigDir(), autostart::CurrentExecutablePath()};
}

QString StartupRegistration::EntryPath() const
{
    return autostart::EntryDir(configDir) + QStringLiteral("/Quorvel.desktop");
}

QString StartupCommand(const QString& programPath)
{
    return autostart::QuoteExecArgument(programPath) + QStringLiteral(" -keepalive");
}

bool RegisterRunAtStartup(const StartupRegistration& where)
{
    if (where.programPath.isEmpty()) {
        return false;
    }
    return autostart::WriteEntry(where.EntryPath(), QStringLiteral("Quorvel"),
                                 StartupCommand(where.programPath));
}

bool UnregisterRunAtStartup(const StartupRegistration& where)
{
    return autostart::RemoveEntry(where.EntryPath());
}

bool IsRunAtStartup(const StartupRegistration& where)
{
    const auto exec = autostart::ReadExec(where.EntryPath());
    // An entry the desktop has switched off starts nothing: not registered, so the menu's
    // check mark tells the truth and the menu command registers it again.
    if (!exec || autostart::IsSwitchedOff(where.EntryPath())) {
        return false;
    }
    // The command must fit the same 260-byte buffer, terminator included, as the
    // registration has always been read into; counted as the command it stands for, with
    // a "%%" of the entry as the one "%" it means.
    QString command = *exec;
    command.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return command.toUtf8().size() + 1 <= kMaxStartupCommandBytes;
}

} // namespace settings
