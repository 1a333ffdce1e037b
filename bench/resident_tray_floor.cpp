// The floor of bench_idle_memory: a standalone Qt Widgets program that
// links only Qt and shows a tray icon with a one-item menu, as a resident tool at its
// barest. Prints "ready" once the icon is shown. See bench/README.md (bench_idle_memory).
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkCyan);
    QSystemTrayIcon tray{QIcon(pixmap)};
    QMenu menu;
    menu.addAction(QStringLiteral("Exit"), &app, &QCoreApplication::quit);
    tray.setContextMenu(&menu);
    tray.show();
    QTimer::singleShot(0, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
