#pragma once

// What the tests against a real X server share: the display of the fixture's session and
// the X command-line tools (xdotool, xwininfo, xprop, xrandr), whose answers are the oracle
// the tests hold our own code against.

#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>

// The display of the X session the fixture started in `session` (by default the one named
// by QUORVEL_X11_SESSION); empty when there is none.
inline QString SessionDisplay(const QString& session = qEnvironmentVariable("QUORVEL_X11_SESSION"))
{
    QFile file(session + "/display");
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed()
                                          : QString();
}

// Runs a program to its end and returns what it wrote to standard output.
inline QString Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The number after "label:" in xwininfo's answer, 0 when it has no such line.
inline int Field(const QString& text, const QString& label)
{
    const QRegularExpression pattern(QRegularExpression::escape(label) + R"(:\s*(-?\d+))");
    return pattern.match(text).captured(1).toInt();
}

// The root window's size as the X server has it now.
inline QSize RootSize()
{
    const QString root = Run(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
    return QSize(Field(root, QStringLiteral("Width")), Field(root, QStringLiteral("Height")));
}
