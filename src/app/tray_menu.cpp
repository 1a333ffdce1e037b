/*
 * Builds the icon's popup and finds entries in it again. Each command's id travels in its action's
 * data, so lookups by id don't depend on caption or place, while lookups by position follow the
 * order in which Create adds the items. The caller owns the returned menu, and the submenus are
 * its children and go with it.
 */
#include "app/tray_menu.h"

#include "app/base_dialog.h"

#include <QAction>
#include <QMenu>

namespace tray_menu {

namespace {

QAction* AddCommand(QMenu* menu, int id, const QString& text, bool checkable = false)
{
    QAction* action = menu->addAction(text);
    action->setData(id);
    action->setCheckable(checkable);
    return action;
}

} // namespace

std::unique_ptr<QMenu> Create()
{
    auto menu = std::make_unique<QMenu>();
    AddCommand(menu.get(), CBaseDialog::kCmdOpen, QStringLiteral("&Open"));
    QMenu* capture = menu->addMenu(QStringLiteral("&Set Capture"));
    AddCommand(capture, CBaseDialog::kCmdFullScreen, QStringLiteral("&Full Screen"), true);
    AddCommand(capture, CBaseDialog::kCmdApplication, QStringLiteral("&Application"), true);
    AddCommand(capture, CBaseDialog::kCmdContent, QStringLiteral("&Content"), true);
    AddCommand(menu.get(), CBaseDialog::kCmdCaptureIn3, QStringLiteral("Capture in &3 s"));
    AddCommand(menu.get(), CBaseDialog::kCmdCaptureIn10, QStringLiteral("Capture in 1&0 s"));
    AddCommand(menu.get(), CBaseDialog::kCmdReopenLast, QStringLiteral("Reopen Last Capture"));
    QMenu* recent = menu->addMenu(QStringLiteral("Recent Captures"));
    // The name sits on the submenu's action, not on the menu, because FindRecentCaptures compares
    // action names; both literals must stay the same.
    recent->menuAction()->setObjectName(QStringLiteral("recentCaptures"));
    AddCommand(recent, CBaseDialog::kCmdClearRecent, QStringLiteral("Clear"));
    AddCommand(menu.get(), CBaseDialog::kCmdPrintScreenKey,
               QStringLiteral("Open on PrintScreen Key"), true);
    AddCommand(menu.get(), CBaseDialog::kCmdRunOnStartup, QStringLiteral("R&un on Startup"), true);
    menu->addSeparator();
    AddCommand(menu.get(), CBaseDialog::kCmdLogIntoWebsite, QStringLiteral("&Log into website"));
    AddCommand(menu.get(), CBaseDialog::kCmdResetCredentials, QStringLiteral("&Reset Credentials"));
    menu->addSeparator();
    AddCommand(menu.get(), CBaseDialog::kCmdAbout, QStringLiteral("&About..."));
    menu->addSeparator();
    AddCommand(menu.get(), CBaseDialog::kCmdExit, QStringLiteral("E&xit"));
    return menu;
}

int CommandOf(const QAction* action)
{
    if (!action || action->isSeparator() || action->menu()) {
        return 0;
    }
    // An action without data also gives 0, since an invalid QVariant converts to 0.
    return action->data().toInt();
}

QAction* ActionAt(const QMenu* menu, int position)
{
    const QList<QAction*> actions = menu->actions();
    // Counting from 0 in a fresh menu, 0 is "&Open", 5 the "Recent Captures" popup and 8 the first
    // separator; an item inserted in Create shifts every later position.
    return position >= 0 && position < actions.size() ? actions[position] : nullptr;
}

QAction* FindRecentCaptures(const QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        if (action->menu() && action->objectName() == QLatin1String("recentCaptures")) {
            return action;
        }
    }
    return nullptr;
}

// Searches depth first, in menu order. The id must not be 0, because CommandOf gives 0 for
// separators and the first one would match.
QAction* FindCommand(const QMenu* menu, int id)
{
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu()) {
            if (QAction* found = FindCommand(sub, id)) {
                return found;
            }
        } else if (CommandOf(action) == id) {
            return action;
        }
    }
    return nullptr;
}

} // namespace tray_menu
