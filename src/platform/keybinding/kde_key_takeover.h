#pragma once

#include "platform/keybinding/key_takeover.h"

// KDE Plasma: global shortcuts belong to its shortcut service (kglobalaccel, on the session
// bus), which grabs the keys for the programs that registered them (Spectacle holds
// PrintScreen). The takeover asks the service which action holds the key and sets that
// action's shortcuts without it, keeping the old ones to set them back. Then the key is free
// for the program's own grab. KDE Frameworks 5's interface (setForeignShortcut with Qt key
// codes).
class KdeKeyTakeover : public IKeyTakeover
{
public:
    KdeKeyTakeover() = default;

    QString Id() const override { return QStringLiteral("kde"); }
    QString Desktop() const override { return QStringLiteral("KDE Plasma"); }
    bool Detect() override;
    QString Plan() const override;
    std::optional<QString> Take() override;
    bool GiveBack(const QString& kept) override;

private:
    // [component, action, component's friendly name, action's friendly name]
    QStringList m_action;
};
