#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// Giving PrintScreen to Quorvel on a desktop that binds it to a screenshot tool of its own:
// the desktop's binding is changed in the desktop's own settings, and what was there is kept
// so that it can be put back exactly. Nothing is changed before Take() is called, and the
// caller only calls it after the user has agreed to Plan().
class IKeyTakeover
{
public:
    virtual ~IKeyTakeover() = default;

    // Stored with the kept binding, so that the right desktop gives it back later.
    virtual QString Id() const = 0;
    // The desktop's name as users know it ("Xfce", "Openbox").
    virtual QString Desktop() const = 0;
    // Looks at the desktop (reading only): true when it runs here and its settings bind the
    // bare PrintScreen key.
    virtual bool Detect() = 0;
    // Everything Take() will change, in words for the confirmation; valid after Detect().
    virtual QString Plan() const = 0;
    // Changes the desktop's binding. What GiveBack() needs to restore it, or nothing when the
    // change could not be made (then nothing is left changed).
    virtual std::optional<QString> Take() = 0;
    // Restores the binding that Take() kept; false when it could not.
    virtual bool GiveBack(const QString& kept) = 0;
    // True when the desktop itself runs the capture command on PrintScreen after Take(), so
    // that the key reaches the program without its own grab (which the desktop then refuses).
    virtual bool DesktopRunsCommand() const { return false; }
};

struct KeyTakeoverContext
{
    // The command that a desktop binding runs to open a capture ("/usr/bin/quorvel",
    // "--capture").
    QStringList captureCommand;
    // $XDG_CURRENT_DESKTOP's names, upper case ("XFCE", "GNOME", "KDE").
    QStringList desktops;
    // The configuration file that a running openbox reports on the root window; empty when
    // openbox does not run.
    QString openboxConfigFile;
};

// The context of this session: the environment, the root window of Qt's X display.
KeyTakeoverContext CurrentKeyTakeoverContext(const QStringList& captureCommand);

// One takeover per desktop that this session runs, most specific first (a desktop's own
// settings before the window manager's configuration).
std::vector<std::unique_ptr<IKeyTakeover>> CreateKeyTakeovers(const KeyTakeoverContext& context);
