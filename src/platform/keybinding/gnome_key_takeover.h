#pragma once

#include "platform/keybinding/key_takeover.h"

// GNOME: its shell binds PrintScreen to its screenshot window (org.gnome.shell.keybindings
// show-screenshot-ui), and the settings daemon runs the commands of its custom keybindings.
// The takeover removes PrintScreen from the screenshot key and adds a custom keybinding of
// our own that runs the capture command, all through gsettings; it works under Wayland too,
// where no program may grab a key for itself.
class GnomeKeyTakeover : public IKeyTakeover
{
public:
    explicit GnomeKeyTakeover(QStringList captureCommand,
                              QString gsettings = QStringLiteral("gsettings"));

    QString Id() const override { return QStringLiteral("gnome"); }
    QString Desktop() const override { return QStringLiteral("GNOME"); }
    bool Detect() override;
    QString Plan() const override;
    std::optional<QString> Take() override;
    bool GiveBack(const QString& kept) override;
    bool DesktopRunsCommand() const override { return true; }

    // The path of our custom keybinding in the settings daemon's list.
    static QString CustomPath();

private:
    QString Get(const QString& schema, const QString& key) const;
    bool Set(const QString& schema, const QString& key, const QString& value) const;
    QString CommandLine() const;

    QStringList m_captureCommand;
    QString m_tool;
    QStringList m_screenshotKeys;
};
