// The floor of bench_shell_memory: a bare Qt Widgets program with a tray icon and a one-item
// menu, and nothing of ours (it links Qt alone). After it has been idle for a moment it
// prints its RSS and PSS and ends.
//
//   bench_tray_floor [IDLE_MS]

#include "smaps_rollup.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int idleMs = argc > 1 ? std::atoi(argv[1]) : 3000;
    QMenu menu;
    menu.addAction(QStringLiteral("&Open"));
    QPixmap picture(128, 128);
    picture.fill(QColor(0x33, 0x66, 0x99));
    QSystemTrayIcon icon{QIcon(picture)};
    icon.setContextMenu(&menu);
    icon.show();
    QTimer::singleShot(idleMs, &app, [] {
        PrintOwnMemory("bare Qt program with a tray icon, idle");
        QApplication::quit();
    });
    return QApplication::exec();
}
