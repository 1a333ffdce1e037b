// The tray icon in xfce4-panel, whose systray hosts both kinds of icon: registered as a
// StatusNotifierItem with its menu exported where the session bus has the panel's watcher,
// docked through XEmbed where it has not (the bare bus; the panel then sits on the other).
#include "app/base_dialog.h"
#include "app/system_tray.h"
#include "app/tray_menu.h"
#include "notify/notify_session.h"
#include "platform/notify/status_notifier_host.h"
#include "support/recording_target.h"

#include <QAction>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QMenu>
#include <QPixmap>
#include <QWidget>
#include <memory>

using namespace notify_test;

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// One entry of an exported menu, as com.canonical.dbusmenu lays it out.
struct MenuEntry
{
    int id = 0;
    QVariantMap properties;
    QList<MenuEntry> children;
};

MenuEntry ReadEntry(const QDBusArgument& argument)
{
    MenuEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children << ReadEntry(qvariant_cast<QDBusArgument>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}

// The id of the entry labelled `label` anywhere in the menu, 0 when there is none.
int IdOf(const MenuEntry& entry, const QString& label)
{
    if (entry.properties.value(QStringLiteral("label")).toString() == label) {
        return entry.id;
    }
    for (const MenuEntry& child : entry.children) {
        if (const int id = IdOf(child, label)) {
            return id;
        }
    }
    return 0;
}

QStringList RegisteredItems()
{
    QDBusInterface watcher(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher);
    return watcher.property("RegisteredStatusNotifierItems").toStringList();
}

// The window that Qt docks into an XEmbed tray.
QWidget* TrayIconWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (QByteArray(widget->metaObject()->className()) == "QSystemTrayIconSys") {
            return widget;
        }
    }
    return nullptr;
}

bool Docked()
{
    QWidget* window = TrayIconWindow();
    if (!window || !window->isVisible()) {
        return false;
    }
    const QString tree =
        Run(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"),
                                         QStringLiteral("0x%1").arg(window->winId(), 0, 16)});
    const QString root = Run(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
    const QString parent = QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-f]+)"))
                               .match(tree)
                               .captured(1);
    const QString rootId =
        QRegularExpression(QStringLiteral("Window id: (0x[0-9a-f]+)")).match(root).captured(1);
    return !parent.isEmpty() && parent != rootId;
}

// A call to this process's own item. It answers in this event loop, which must run while the
// call waits (a QDBusInterface would also block on introspecting it first).
QDBusMessage CallOwn(const QString& service, const QString& path, const QString& interface,
                     const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::BlockWithGui, 5000);
}

QIcon TestIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::darkCyan);
    return QIcon(pixmap);
}

} // namespace

class TestNotifyTray : public QObject
{
    Q_OBJECT

private slots:
    void statusNotifierItemWithItsMenu()
    {
        if (qEnvironmentVariable("QUORVEL_NOTIFY_BUS") != QLatin1String("bus")) {
            QSKIP("on the bare bus the panel's watcher is not there");
        }
        Panel panel("bus");
        QVERIFY(panel.Start());
        QTRY_VERIFY_WITH_TIMEOUT(status_notifier::HostRegistered(), 20000);

        const std::unique_ptr<QMenu> menu = tray_menu::Create();
        QList<int> triggered;
        for (QAction* action : {tray_menu::FindCommand(menu.get(), CBaseDialog::kCmdOpen),
                                tray_menu::FindCommand(menu.get(), CBaseDialog::kCmdExit)}) {
            connect(action, &QAction::triggered, this,
                    [&triggered, action] { triggered << tray_menu::CommandOf(action); });
        }
        int opened = 0;
        connect(menu.get(), &QMenu::aboutToShow, this, [&opened] { ++opened; });
        RecordingTarget target;
        CSystemTray tray;
        QVERIFY(tray.Create(QStringLiteral("Quorvel"), TestIcon(), CBaseDialog::kTrayMenuId,
                            menu.get()));
        tray.SetTargetWnd(&target);
        tray.SetDefaultMenuItem(0, true);
        QVERIFY(tray.UsesStatusNotifier());
        QVERIFY(CSystemTray::HostPresent());

        // Registered at the panel's watcher, with the icon's picture and a menu.
        QTRY_COMPARE_WITH_TIMEOUT(RegisteredItems().size(), 1, 10000);
        const QString item = RegisteredItems().first().section(QLatin1Char('/'), 0, 0);
        const QString itemPath = QStringLiteral("/StatusNotifierItem");
        const auto get = [&item, &itemPath](const char* name) {
            const QDBusMessage reply =
                CallOwn(item, itemPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("Get"),
                        {QStringLiteral("org.kde.StatusNotifierItem"), QString::fromLatin1(name)});
            return reply.arguments().isEmpty()
                       ? QVariant()
                       : qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
        };
        QCOMPARE(get("ToolTip").isValid(), true);
        QVERIFY(!qvariant_cast<QDBusArgument>(get("IconPixmap")).atEnd());
        const QString menuPath = qvariant_cast<QDBusObjectPath>(get("Menu")).path();
        QVERIFY2(!menuPath.isEmpty() && menuPath != QStringLiteral("/NO_DBUSMENU"),
                 qPrintable(menuPath));

        // The panel opens the menu from its export: first the refresh, then the entries.
        const QString dbusmenu = QStringLiteral("com.canonical.dbusmenu");
        CallOwn(item, menuPath, dbusmenu, QStringLiteral("AboutToShow"), {0});
        QTRY_COMPARE(opened, 1);
        const QDBusMessage layout =
            CallOwn(item, menuPath, dbusmenu, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        QCOMPARE(layout.type(), QDBusMessage::ReplyMessage);
        const MenuEntry root = ReadEntry(qvariant_cast<QDBusArgument>(layout.arguments().at(1)));
        for (const char* label :
             {"_Open", "_Set Capture", "_Full Screen", "Open on PrintScreen Key", "R_un on Startup",
              "_Log into website", "E_xit"}) {
            QVERIFY2(IdOf(root, QString::fromLatin1(label)) != 0, label);
        }

        // A click in the panel's menu runs the item's command.
        const int open = IdOf(root, QStringLiteral("_Open"));
        CallOwn(item, menuPath, dbusmenu, QStringLiteral("Event"),
                {open, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        QTRY_COMPARE(triggered, QList<int>{CBaseDialog::kCmdOpen});

        // The item's activation (a left click on the icon) is the menu's default command.
        CallOwn(item, itemPath, QStringLiteral("org.kde.StatusNotifierItem"),
                QStringLiteral("Activate"), {0, 0});
        QTRY_COMPARE(target.commands, QList<int>{CBaseDialog::kCmdOpen});
    }

    void xembedBesideTheWatcher()
    {
        if (qEnvironmentVariable("QUORVEL_NOTIFY_BUS") != QLatin1String("bare-bus")) {
            QSKIP("on the panel's own bus the icon goes to its watcher");
        }
        // The panel's watcher is on the other bus: this program sees only its XEmbed tray.
        Panel panel("bus");
        QVERIFY(panel.Start());
        QTRY_VERIFY_WITH_TIMEOUT(CSystemTray::HostPresent(), 20000);
        const std::unique_ptr<QMenu> menu = tray_menu::Create();
        CSystemTray tray;
        QVERIFY(tray.Create(QStringLiteral("Quorvel"), TestIcon(), CBaseDialog::kTrayMenuId,
                            menu.get()));
        QVERIFY(!tray.UsesStatusNotifier());
        QTRY_VERIFY_WITH_TIMEOUT(Docked(), 10000);
    }
};

int main(int argc, char** argv)
{
    const QByteArray bus = qgetenv("QUORVEL_NOTIFY_BUS");
    notify_test::Enter(bus.constData());
    QApplication app(argc, argv);
    TestNotifyTray test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_notify_tray.moc"
