#pragma once

#include <memory>

class QAction;
class QMenu;

// Menu 130, the icon's popup: its items in their order, each action carrying its command
// id as data. Check marks are set from the profile each time the menu opens (the window
// that owns it does that).
namespace tray_menu {

std::unique_ptr<QMenu> Create();

// The command id of `action` (0 for a separator, a popup or null).
int CommandOf(const QAction* action);
// The action at `position` of the menu's top level (separators and popups count), or null.
QAction* ActionAt(const QMenu* menu, int position);
// The action of command `id` anywhere in the menu, or null.
QAction* FindCommand(const QMenu* menu, int id);
// The "Recent Captures" popup's action (its menu holds the sessions, then "Clear").
QAction* FindRecentCaptures(const QMenu* menu);

} // namespace tray_menu
