#pragma once

// What the Wayland tests share: the session the fixture started (wl_session.sh) and the way
// into it. Every program of the session, ours included, runs through in_session.sh: as the
// session's user (never root, which sway refuses) and with the session's environment only.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace wayland_test {

// The fixture's state directory.
inline QString State()
{
    return qEnvironmentVariable("QUORVEL_WAYLAND_SESSION");
}

// A directory the session's user writes and the test reads back.
inline QString FilesDir()
{
    return State() + QStringLiteral("/files");
}

// A value of the session's environment (WAYLAND_DISPLAY, SWAYSOCK, ...), empty when unset.
inline QString SessionVariable(const QString& name)
{
    QFile file(State() + QStringLiteral("/env"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray prefix = "export " + name.toLatin1() + '=';
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith(prefix))
            return QString::fromLocal8Bit(line.mid(prefix.size()));
    }
    return {};
}

// The address of the session's second bus, which starts no service (no portal on it).
inline QString BareBus()
{
    QFile file(State() + QStringLiteral("/bare-bus"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed()
                                          : QString();
}

// The program and arguments that run `command` inside the session; with `home`, in a fresh
// home of its own (made and handed to the session's user). Variables go through env(1):
// {"env", "QT_QPA_PLATFORM=wayland", program}.
inline QStringList InSession(const QStringList& command, const QString& home = {})
{
    QStringList args{qEnvironmentVariable("QUORVEL_IN_SESSION")};
    if (!home.isEmpty())
        args << QStringLiteral("--home") << home;
    args << State() << command;
    return args;
}

// Starts `command` inside the session (see InSession).
inline void Start(QProcess& process, const QStringList& command, const QString& home = {})
{
    const QStringList args = InSession(command, home);
    process.start(args.first(), args.mid(1));
}

// Runs `command` inside the session to its end; true when it exits with 0. Its standard
// output goes to `output` when given; its errors are kept in `errors`.
inline bool Run(const QStringList& command, QByteArray* output = nullptr,
                QByteArray* errors = nullptr, int timeoutMs = 30000)
{
    QProcess process;
    Start(process, command);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    if (errors)
        *errors = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The compositor's own picture of the whole screen (grim), or a null image.
inline QImage Grim(const QString& name = QStringLiteral("grim.png"))
{
    const QString path = FilesDir() + QLatin1Char('/') + name;
    QFile::remove(path);
    if (!Run({QStringLiteral("grim"), path}))
        return {};
    QImage image(path);
    QFile::remove(path);
    return image;
}

// A sway command through its IPC (swaymsg), e.g. "output * mode 3840x2160".
inline bool Sway(const QString& command)
{
    return Run({QStringLiteral("swaymsg"), command});
}

// For a test program that must itself be a client of the session: called first in main,
// it runs the program again inside the session (as the session's user, on Qt's Wayland
// platform, in the home CTest prepared for it) and never returns; inside, it returns at once.
// The QUORVEL_* variables and the sanitizers' options go along.
inline void EnterSession(int argc, char* argv[])
{
    if (std::getenv("QUORVEL_INSIDE_SESSION")) {
        return;
    }
    const char* home = std::getenv("HOME");
    const char* inSession = std::getenv("QUORVEL_IN_SESSION");
    const char* state = std::getenv("QUORVEL_WAYLAND_SESSION");
    if (!home || !inSession || !state) {
        std::fprintf(stderr, "no Wayland session: run this test through ctest -L wayland\n");
        std::exit(1);
    }
    std::vector<std::string> args{inSession,
                                  "--home",
                                  home,
                                  state,
                                  "env",
                                  "QUORVEL_INSIDE_SESSION=1",
                                  "QT_QPA_PLATFORM=wayland",
                                  std::string("QUORVEL_TEST_HOME=") + home};
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        const bool ours =
            entry.rfind("QUORVEL_", 0) == 0 && entry.rfind("QUORVEL_TEST_HOME=", 0) != 0;
        const bool sanitizer = entry.rfind("LSAN_OPTIONS=", 0) == 0 ||
                               entry.rfind("ASAN_OPTIONS=", 0) == 0 ||
                               entry.rfind("UBSAN_OPTIONS=", 0) == 0;
        if (ours || sanitizer) {
            args.push_back(entry);
        }
    }
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) {
        std::perror("/proc/self/exe");
        std::exit(1);
    }
    args.emplace_back(self);
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    std::vector<char*> pointers;
    for (std::string& arg : args) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    ::execv(inSession, pointers.data());
    std::perror(inSession);
    std::exit(1);
}

// The sway tree (swaymsg -t get_tree), or empty.
inline QByteArray SwayTree()
{
    QByteArray tree;
    Run({QStringLiteral("swaymsg"), QStringLiteral("-r"), QStringLiteral("-t"),
         QStringLiteral("get_tree")},
        &tree);
    return tree;
}

} // namespace wayland_test
