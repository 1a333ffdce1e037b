/*
 * Tries the private image directory and the file writer against real directories, modes and links
 * on disk. One temporary directory, m_runtime, plays the user's runtime directory for the whole
 * run: init() points XDG_RUNTIME_DIR at it and clears the image directory left by the test before,
 * and cleanup() puts the variable back. Other files in m_runtime stay from one test to the next. A
 * refusal shows as an empty path or as false, with a text in the optional error argument.
 */
#include "platform/tempdir/private_temp_dir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat(), so a link reports its own mode and not its target's. The mask keeps the setuid,
// setgid and sticky bits, so comparing with 0700 rules those out too; 0 also stands for a missing
// path.
unsigned Mode(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QByteArray Read(const QString& path)
{
    // The marker keeps a file that cannot be opened from passing as an empty one.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestPrivateTempDir : public QObject
{
    Q_OBJECT

    QTemporaryDir m_runtime;
    QByteArray m_oldRuntime;

private slots:
    void init()
    {
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        QDir(m_runtime.filePath(QStringLiteral("quorvel-images"))).removeRecursively();
        // Removes a link in that place, which removeRecursively() leaves behind once the link's
        // target is gone.
        QFile::remove(m_runtime.filePath(QStringLiteral("quorvel-images")));
    }
    void cleanup() { qputenv("XDG_RUNTIME_DIR", m_oldRuntime); }

    void createdPrivateInTheRuntimeDir()
    {
        QString error;
        const QString dir = tempdir::PrivateTempDir(&error);
        QCOMPARE(dir, m_runtime.filePath(QStringLiteral("quorvel-images")));
        QCOMPARE(Mode(dir), 0700u);
    }

    void anExistingOpenDirectoryIsMadePrivate()
    {
        const QString path = m_runtime.filePath(QStringLiteral("quorvel-images"));
        // The umask may narrow the mode mkdir gives, so chmod() opens the directory to everybody
        // explicitly.
        QVERIFY(QDir().mkdir(path));
        ::chmod(QFile::encodeName(path).constData(), 0777);
        QCOMPARE(tempdir::PrivateTempDir(), path);
        QCOMPARE(Mode(path), 0700u);
    }

    // Someone else's directory, or a link to one, is never used.
    void aLinkInItsPlaceIsRefused()
    {
        QTemporaryDir elsewhere;
        const QString path = m_runtime.filePath(QStringLiteral("quorvel-images"));
        QVERIFY(QFile::link(elsewhere.path(), path));
        const unsigned before = Mode(elsewhere.path());
        QString error;
        QCOMPARE(tempdir::PrivateTempDir(&error), QString());
        QVERIFY(!error.isEmpty());
        QCOMPARE(Mode(elsewhere.path()), before);
    }

    void anotherUsersDirectoryIsRefused()
    {
        if (::geteuid() != 0) {
            QSKIP("giving a directory to another user needs root");
        }
        const QString path = m_runtime.filePath(QStringLiteral("quorvel-images"));
        QVERIFY(QDir().mkdir(path));
        // Root could still use the directory after this, so the refusal has to come from comparing
        // the owner, not from a failed access.
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        QCOMPARE(tempdir::PrivateTempDir(), QString());
    }

    void withoutARuntimeDirTheCacheIsUsed()
    {
        qunsetenv("XDG_RUNTIME_DIR");
        const QString dir = tempdir::PrivateTempDir();
        QVERIFY(!dir.isEmpty());
        QVERIFY2(dir.startsWith(qEnvironmentVariable("XDG_CACHE_HOME")), qPrintable(dir));
        QCOMPARE(Mode(dir), 0700u);
    }

    void writeReplacesTheFile()
    {
        const QString path = m_runtime.filePath(QStringLiteral("zopple1.png"));
        QVERIFY(tempdir::WriteFileNoFollow(path, "a longer first content"));
        QCOMPARE(Mode(path), 0600u);
        // Shorter than the first content on purpose: without truncation the tail of the 22 old
        // bytes would follow these 6.
        QVERIFY(tempdir::WriteFileNoFollow(path, "second"));
        QCOMPARE(Read(path), QByteArray("second"));
    }

    void writeNeverFollowsALink()
    {
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath(QStringLiteral("victim"));
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("precious");
        file.close();
        const QString path = m_runtime.filePath(QStringLiteral("zopple1.png"));
        // writeReplacesTheFile() leaves a file of this name in the shared directory and init()
        // does not clear it; QFile::link() fails where the name exists.
        QFile::remove(path);
        QVERIFY(QFile::link(victim, path));
        QString error;
        QVERIFY(!tempdir::WriteFileNoFollow(path, "overwritten", &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(Read(victim), QByteArray("precious"));
    }
};

QTEST_GUILESS_MAIN(TestPrivateTempDir)
#include "tst_private_temp_dir.moc"
