#pragma once

#include <QString>
#include <QStringList>

// The text form of a GSettings string array, as gsettings prints and reads it
// ("['Print', '<Super>p']", "@as []").
namespace keybinding {

// The strings of `text`; empty for an empty or unreadable array.
QStringList ParseStringArray(const QString& text);
QString FormatStringArray(const QStringList& strings);
// One string in the text form ('it''s' is written 'it\'s').
QString FormatString(const QString& string);

} // namespace keybinding
