#pragma once

#include "platform/keybinding/key_takeover.h"

#include <functional>

// Openbox: the window manager grabs the keys of the <keyboard> section of its rc.xml. The
// takeover removes the bare PrintScreen binding from the user's rc.xml (making that file
// first as a copy of the one openbox reads, when the user has none) and asks openbox to read
// it again. The removed binding is kept to be put back; a copy made for us alone is removed
// again when it is still as we wrote it.
class OpenboxKeyTakeover : public IKeyTakeover
{
public:
    // `configFile` tells which file the running openbox has read (its root-window property);
    // `userFile` is where the user's own configuration goes ($XDG_CONFIG_HOME/openbox/rc.xml);
    // `reconfigure` asks openbox to read its configuration again.
    OpenboxKeyTakeover(std::function<QString()> configFile, QString userFile,
                       std::function<bool()> reconfigure);

    QString Id() const override { return QStringLiteral("openbox"); }
    QString Desktop() const override { return QStringLiteral("Openbox"); }
    bool Detect() override;
    QString Plan() const override;
    std::optional<QString> Take() override;
    bool GiveBack(const QString& kept) override;

    // `openbox --reconfigure`.
    static bool Reconfigure();

private:
    std::function<QString()> m_configFile;
    QString m_userFile;
    std::function<bool()> m_reconfigure;
    QString m_source;   // the file openbox reads now
    QString m_bindings; // its PrintScreen bindings
};
