#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// A program directory holding a stand-in update client "AUClient" (a copy of
// stand_in_auclient.sh) that records each run and exits as the test says.
class StandInAuClient
{
public:
    StandInAuClient()
    {
        QFile::copy(QStringLiteral(QUORVEL_STAND_IN_AUCLIENT), Path());
        QFile::setPermissions(Path(), QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
        qputenv("AUCLIENT_LOG", m_dir.filePath(QStringLiteral("runs.log")).toLocal8Bit());
        ExitWith(0);
    }
    ~StandInAuClient()
    {
        qunsetenv("AUCLIENT_LOG");
        qunsetenv("AUCLIENT_EXIT");
    }

    QString Directory() const { return m_dir.path(); }
    QString Path() const { return m_dir.filePath(QStringLiteral("AUClient")); }
    void ExitWith(int code) { qputenv("AUCLIENT_EXIT", QByteArray::number(code)); }
    void Remove() { QFile::remove(Path()); }

    // Each run as "working directory|arguments", oldest first.
    QStringList Runs() const
    {
        QFile log(m_dir.filePath(QStringLiteral("runs.log")));
        if (!log.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromLocal8Bit(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Waits for the second, unwaited-for run.
    bool WaitForRuns(int count) const
    {
        return QTest::qWaitFor([&] { return Runs().size() >= count; }, 10000);
    }

private:
    QTemporaryDir m_dir;
};
