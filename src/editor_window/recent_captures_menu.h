#pragma once

#include "editor/journal/session_store.h"

#include <QString>
#include <functional>
#include <vector>

class QMenu;

// The tray menu's "Recent Captures": one item per kept session, the newest first, named by
// when it was captured, then "Clear" (which the menu holds already and keeps last).
namespace recent_captures_menu {

// The text of a session's item.
QString ItemText(const CSessionStore::Entry& entry);

// Replaces the session items of `recent` with `entries`; choosing one calls `reopen` with
// its id. "Clear" is enabled only when there is something to clear.
void Fill(QMenu* recent, const std::vector<CSessionStore::Entry>& entries,
          const std::function<void(const QString&)>& reopen);

} // namespace recent_captures_menu
