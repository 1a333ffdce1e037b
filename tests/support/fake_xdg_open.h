#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

// A stand-in for xdg-open, first on PATH for the life of the object: a real program that
// records the address it was given and ends the way the test chose. PATH is restored when
// the object goes.
class FakeXdgOpen
{
public:
    FakeXdgOpen() : m_oldPath(qgetenv("PATH"))
    {
        qputenv("PATH", m_dir.path().toLocal8Bit() + ':' + m_oldPath);
        ExitWith(0);
    }
    ~FakeXdgOpen() { qputenv("PATH", m_oldPath); }
    FakeXdgOpen(const FakeXdgOpen&) = delete;
    FakeXdgOpen& operator=(const FakeXdgOpen&) = delete;

    // Records the address, then exits with `status`.
    void ExitWith(int status) { Write("exit " + QByteArray::number(status) + "\n"); }
    // Records the address, then kills itself with the signal.
    void DieBy(const char* signal) { Write(QByteArray("kill -") + signal + " $$\n"); }
    // Records the address, then keeps running for that many seconds (see Pid()).
    void Linger(int seconds)
    {
        Write("echo $$ > '" + m_dir.filePath("pid").toLocal8Bit() + "'\nexec sleep " +
              QByteArray::number(seconds) + "\n");
    }
    // The process id of the last lingering run, 0 when none ran.
    qint64 Pid() const
    {
        QFile pid(m_dir.filePath("pid"));
        return pid.open(QIODevice::ReadOnly) ? pid.readAll().trimmed().toLongLong() : 0;
    }
    // An executable that cannot be run: its interpreter does not exist.
    void BeUnrunnable() { WriteRaw("#!/nonexistent/interpreter\n"); }
    // No xdg-open anywhere on PATH.
    void Vanish()
    {
        QFile::remove(Script());
        qputenv("PATH", m_dir.path().toLocal8Bit());
    }

    // The addresses it was started with, oldest first.
    QStringList Opened() const
    {
        QFile log(m_dir.filePath("opened.log"));
        if (!log.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QString Script() const { return m_dir.filePath("xdg-open"); }

    void Write(const QByteArray& ending)
    {
        WriteRaw("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" +
                 m_dir.filePath("opened.log").toLocal8Bit() + "'\n" + ending);
    }

    void WriteRaw(const QByteArray& text)
    {
        QFile script(Script());
        script.remove();
        if (script.open(QIODevice::WriteOnly)) {
            script.write(text);
            script.close();
        }
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};
