// Memory of the resident shell while it waits between captures: a bare main window (no
// editor) with its real hot key, instance guard, icon and menu, started on $DISPLAY. After
// it has been idle for a moment it prints its RSS and PSS (from /proc/self/smaps_rollup)
// and ends. Its floor is bench_tray_floor. See bench/README.md.
#include "app/base_dialog.h"
#include "platform/hotkey/hot_key.h"
#include "platform/instance/instance_checker.h"
#include "platform/profile/profile.h"
#include "settings/profile_keys.h"
#include "smaps_rollup.h"
#include "ui/command_target.h"
#include "ui/messages.h"

#include <QApplication>
#include <QFile>
#include <QMap>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

class ResidentShell : public CBaseDialog
{
public:
    explicit ResidentShell(Collaborators parts) : CBaseDialog(std::move(parts)) {}
};

// The mappings that hold the most resident memory, summed per file (anonymous memory and
// the heap as one line each).
void PrintLargestMappings()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) {
        return;
    }
    QMap<QByteArray, long> rssByName;
    QByteArray name;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-')) {
            name = fields.size() >= 6 ? fields[5] : QByteArrayLiteral("[anonymous]");
        } else if (fields.size() >= 2 && fields[0] == "Rss:") {
            rssByName[name] += fields[1].toLong();
        }
    }
    QList<QPair<long, QByteArray>> sorted;
    for (auto it = rssByName.begin(); it != rssByName.end(); ++it) {
        sorted.append({it.value(), it.key()});
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (qsizetype i = 0; i < std::min<qsizetype>(sorted.size(), 15); ++i) {
        std::printf("  %7.1f MB  %s\n", sorted[i].first / 1024.0, sorted[i].second.constData());
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int idleMs = argc > 1 ? std::atoi(argv[1]) : 3000;
    QTemporaryDir home;
    Profile profile(home.path());
    // Past the first run: no sign-in prompt.
    settings::WriteInt(profile, settings::kHighlightColour, 360);
    AcceleratorTarget accelerators;
    QtMessages messages;
    std::unique_ptr<IHotKey> hotKey = CreatePrintScreenHotKey();
    CInstanceChecker instance(QStringLiteral("QuorvelShellMemory"));
    instance.TakeStartLock();

    CBaseDialog::Collaborators parts;
    parts.profile = &profile;
    parts.accelerators = &accelerators;
    parts.messages = &messages;
    parts.hotKey = hotKey.get();
    parts.instance = &instance;
    parts.startup = {home.path(), QStringLiteral("/usr/bin/quorvel")};
    ResidentShell window(std::move(parts));

    QTimer::singleShot(idleMs, &window, [&] {
        PrintOwnMemory("resident shell, idle");
        if (qEnvironmentVariableIsSet("QUORVEL_BENCH_MAPPINGS")) {
            PrintLargestMappings();
        }
        window.OnCommand(CBaseDialog::kCmdExit);
    });
    return window.DoModal();
}
