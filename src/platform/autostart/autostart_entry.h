#pragma once

#include <QString>
#include <optional>

// XDG autostart entries: desktop entry files in $XDG_CONFIG_HOME/autostart that a desktop
// session starts at log-in.
namespace autostart {

// $XDG_CONFIG_HOME/autostart for the given configuration directory.
QString EntryDir(const QString& configDir);

// One argument of an Exec value in double quotes, with ", `, $ and \ escaped by a
// backslash and % doubled, as desktop entries require.
QString QuoteExecArgument(const QString& argument);

// Writes a minimal application entry with the given name and Exec value (the Exec value as
// the command line it stands for; string escapes are applied here). Creates the autostart
// directory when it is missing, which is normal on a fresh account.
bool WriteEntry(const QString& filePath, const QString& name, const QString& exec);

// Deletes the entry; true when it is gone afterwards only because this call removed it.
bool RemoveEntry(const QString& filePath);

// The Exec value of the entry's [Desktop Entry] group with string escapes undone, or
// nothing when the file is missing, unreadable or has no Exec key.
std::optional<QString> ReadExec(const QString& filePath);

// The value of `key` in the entry's [Desktop Entry] group with string escapes undone, or
// nothing when the file is missing, unreadable or has no such key.
std::optional<QString> ReadValue(const QString& filePath, const QString& key);

// True when the desktop will not start the entry although the file is there: "Hidden=true"
// (the entry counts as deleted) or "X-GNOME-Autostart-enabled=false" (switched off in the
// desktop's start-up settings).
bool IsSwitchedOff(const QString& filePath);

// Full path of the running program, as /proc/self/exe names it; empty when unknown.
QString CurrentExecutablePath();

} // namespace autostart
