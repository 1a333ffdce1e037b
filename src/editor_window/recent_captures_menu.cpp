/*
 * Rebuilds the session part of a menu in place: earlier items are recognised by a property set on
 * them and deleted, then new ones go in above whatever else the menu holds.
 */
#include "editor_window/recent_captures_menu.h"

#include <QAction>
#include <QMenu>

namespace recent_captures_menu {

namespace {

const char* const kSessionProperty = "quorvelSession";

} // namespace

QString ItemText(const CSessionStore::Entry& entry)
{
    return entry.captured.toString(QStringLiteral("yyyy-MM-dd  HH:mm:ss"));
}

void Fill(QMenu* recent, const std::vector<CSessionStore::Entry>& entries,
          const std::function<void(const QString&)>& reopen)
{
    if (!recent) {
        return;
    }
    // What the menu holds besides the sessions ("Clear") stays, below them.
    QAction* first = nullptr;
    // actions() returns a copy of the list, so removing entries does not disturb the loop.
    for (QAction* action : recent->actions()) {
        // Validity is tested, not the value, so the separator, marked with an empty string, goes
        // too.
        if (action->property(kSessionProperty).isValid()) {
            recent->removeAction(action);
            delete action;
        } else if (!first) {
            first = action;
        }
    }
    for (const CSessionStore::Entry& entry : entries) {
        auto* item = new QAction(ItemText(entry), recent);
        item->setProperty(kSessionProperty, entry.id);
        const QString id = entry.id;
        QObject::connect(item, &QAction::triggered, recent, [reopen, id] { reopen(id); });
        // Inserting before the same action each time keeps the order of `entries`; a null `first`
        // appends.
        recent->insertAction(first, item);
    }
    if (!entries.empty()) {
        auto* gap = new QAction(recent);
        gap->setSeparator(true);
        gap->setProperty(kSessionProperty, QString());
        recent->insertAction(first, gap);
    }
    if (first) {
        first->setEnabled(!entries.empty());
    }
}

} // namespace recent_captures_menu
