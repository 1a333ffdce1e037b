#pragma once

#include "platform/keybinding/key_takeover.h"

// Xfce: its settings daemon (xfsettingsd) grabs the keys of the xfconf channel
// xfce4-keyboard-shortcuts, property /commands/custom/<key>. The takeover removes the
// PrintScreen property there through xfconf-query (the daemon then lets the key go) and
// keeps its value and type to put it back.
class XfceKeyTakeover : public IKeyTakeover
{
public:
    explicit XfceKeyTakeover(QString xfconfQuery = QStringLiteral("xfconf-query"));

    QString Id() const override { return QStringLiteral("xfce"); }
    QString Desktop() const override { return QStringLiteral("Xfce"); }
    bool Detect() override;
    QString Plan() const override;
    std::optional<QString> Take() override;
    bool GiveBack(const QString& kept) override;

private:
    QString m_tool;
    QString m_command; // what PrintScreen runs now
};
