#pragma once

#include <QString>

// Starting the program at log-in, through an XDG autostart entry "Quorvel.desktop" whose
// Exec value is "<full program path>" -keepalive.
namespace settings {

struct StartupRegistration
{
    QString configDir;   // where "autostart/" lives ($XDG_CONFIG_HOME)
    QString programPath; // the program that the entry starts

    // The current user's configuration directory and this program's own path.
    static StartupRegistration ForThisProgram();
    QString EntryPath() const;
};

// Exec values longer than this (with a terminating NUL) read back as "not registered".
inline constexpr int kMaxStartupCommandBytes = 260;

bool RegisterRunAtStartup(const StartupRegistration& where = StartupRegistration::ForThisProgram());
bool UnregisterRunAtStartup(
    const StartupRegistration& where = StartupRegistration::ForThisProgram());
bool IsRunAtStartup(const StartupRegistration& where = StartupRegistration::ForThisProgram());

// The command line the entry starts: a quoted program path and "-keepalive".
QString StartupCommand(const QString& programPath);

} // namespace settings
