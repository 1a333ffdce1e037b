#pragma once

// What the notification and tray tests share: the session the fixture started (its display and its
// two private session buses), the processes a test starts in it (a tray host, a bus monitor), and
// the notification daemon's windows as the X server has them.

#include "x11/x_tools.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

namespace notify_test {

inline QString State()
{
    return qEnvironmentVariable("QUORVEL_NOTIFY_SESSION");
}

inline QString StateFile(const QString& name)
{
    QFile file(State() + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed()
                                          : QString();
}

// The home of the session: the notification daemon, xfconfd and the panel live there.
inline QString SessionHome()
{
    return State() + QStringLiteral("/x/home");
}

// Puts this process on the session's display and on one of its buses ("bus", "bare-bus"),
// before anything of Qt has looked at either.
inline void Enter(const char* bus)
{
    qputenv("DISPLAY", StateFile(QStringLiteral("display")).toLocal8Bit());
    qputenv("DBUS_SESSION_BUS_ADDRESS", StateFile(QString::fromLatin1(bus)).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
}

// The environment of a program of the session itself (a panel) on `bus`.
inline QProcessEnvironment SessionEnvironment(const char* bus)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = SessionHome();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), StateFile(QString::fromLatin1(bus)));
    return env;
}

// A program the test starts and ends itself.
class Process
{
public:
    Process(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessEnvironment(env);
        m_process.setStandardErrorFile(QProcess::nullDevice());
    }
    ~Process() { Stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Start()
    {
        m_process.start();
        return m_process.waitForStarted(10000);
    }
    void Stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    // Everything it has written to standard output so far.
    QString Output()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }
    QProcess& Raw() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
};

// xfce4-panel with its systray (the session's configuration), on `bus`.
class Panel : public Process
{
public:
    explicit Panel(const char* bus)
        : Process(QStringLiteral("xfce4-panel"), {}, SessionEnvironment(bus))
    {
    }
};

// Records every call to the notification service and every signal it sends, on this
// process's bus, as dbus-monitor prints them.
class NotificationMonitor : public Process
{
public:
    NotificationMonitor()
        : Process(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--session"),
                   QStringLiteral("interface='org.freedesktop.Notifications'")},
                  QProcessEnvironment::systemEnvironment())
    {
    }
};

// The notification daemon's windows that are on the screen now, as X window ids.
inline QStringList NotificationWindows()
{
    return Run(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--class"), QStringLiteral("xfce4-notifyd")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The centre of window `id` on the screen.
inline QPoint CentreOf(const QString& id)
{
    const QString info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    return {Field(info, QStringLiteral("Absolute upper-left X")) +
                Field(info, QStringLiteral("Width")) / 2,
            Field(info, QStringLiteral("Absolute upper-left Y")) +
                Field(info, QStringLiteral("Height")) / 2};
}

// Where the daemon puts the last button of a notification: its button row is at the bottom,
// aligned to the right.
inline QPoint LastButtonOf(const QString& id)
{
    const QString info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    return {Field(info, QStringLiteral("Absolute upper-left X")) +
                Field(info, QStringLiteral("Width")) - 30,
            Field(info, QStringLiteral("Absolute upper-left Y")) +
                Field(info, QStringLiteral("Height")) - 18};
}

inline void ClickAt(QPoint point)
{
    Run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
         QStringLiteral("click"), QStringLiteral("1")});
}

} // namespace notify_test

// A test's main: the session's display and bus first, then the application.
#define QUORVEL_NOTIFY_TEST_MAIN(TestClass, bus)                                                   \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        notify_test::Enter(bus);                                                                   \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
