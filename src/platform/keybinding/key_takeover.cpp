/*
 * Turns what the session says about its desktop into the list of takeovers that fit it. The
 * context is read once from the environment and the root window, and the list is built from that
 * context.
 */
#include "platform/keybinding/key_takeover.h"

#include "platform/keybinding/gnome_key_takeover.h"
#include "platform/keybinding/kde_key_takeover.h"
#include "platform/keybinding/openbox_config_file.h"
#include "platform/keybinding/openbox_key_takeover.h"
#include "platform/keybinding/xfce_key_takeover.h"

#include <QStandardPaths>

KeyTakeoverContext CurrentKeyTakeoverContext(const QStringList& captureCommand)
{
    KeyTakeoverContext context;
    context.captureCommand = captureCommand;
    // Upper case because the names are compared exactly below: "ubuntu:GNOME" becomes "UBUNTU" and
    // "GNOME". An unset variable gives an empty list, which matches no named desktop.
    context.desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP")
                           .toUpper()
                           .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    context.openboxConfigFile = OpenboxConfigFile();
    return context;
}

std::vector<std::unique_ptr<IKeyTakeover>> CreateKeyTakeovers(const KeyTakeoverContext& context)
{
    // Settings of a desktop are only touched in a session of that desktop: another desktop's
    // settings may be installed (and readable) without being the ones in use.
    std::vector<std::unique_ptr<IKeyTakeover>> takeovers;
    const auto runs = [&context](const char* name) {
        return context.desktops.contains(QLatin1String(name));
    };
    if (runs("XFCE")) {
        takeovers.push_back(std::make_unique<XfceKeyTakeover>());
    }
    if (runs("GNOME")) {
        takeovers.push_back(std::make_unique<GnomeKeyTakeover>(context.captureCommand));
    }
    if (runs("KDE")) {
        takeovers.push_back(std::make_unique<KdeKeyTakeover>());
    }
    // Openbox is recognised by its file and not by a desktop name, so it can follow another entry
    // in the list.
    if (!context.openboxConfigFile.isEmpty()) {
        const QString userFile =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/openbox/rc.xml");
        // The lambda asks anew at each call instead of keeping the context's path, because Take()
        // compares the answer again after its own edit.
        takeovers.push_back(
            std::make_unique<OpenboxKeyTakeover>([] { return OpenboxConfigFile(); }, userFile,
                                                 [] { return OpenboxKeyTakeover::Reconfigure(); }));
    }
    return takeovers;
}
