#include "platform/profile/profile.h"
#include "service/active_projects.h"
#include "service/project_list_cache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

struct stat StatOf(const QString& path)
{
    struct stat info = {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info;
}

// The service's answer, as a refresh reads it, with the local targets after it.
ProjectList Loaded(const char* answer)
{
    ProjectList projects;
    ApplyActiveProjects(QString::fromUtf8(answer), projects, true);
    return projects;
}

} // namespace

class TestProjectListCache : public QObject
{
    Q_OBJECT

private slots:
    // What comes back is what the service gave, field by field, marked; the local targets
    // are never kept but always added.
    void restoresEveryFieldOfTheServicesProjects()
    {
        QTemporaryDir dir;
        ProjectListCache cache(dir.filePath(QStringLiteral("projects.xml")));
        const ProjectList loaded = Loaded(
            "<projects>"
            "<project><id>5</id><name>Bugs &amp; &lt;more&gt; \xc3\xa9t\xc3\xa9</name>"
            "<allow-attachments>true</allow-attachments><is-personal>true</is-personal>"
            "<jpeg-compression>70</jpeg-compression><use-png>false</use-png><product-versions>"
            "<product-version><id>9</id><full-name>v1.0</full-name></product-version>"
            "<product-version><full-name>no id</full-name></product-version>"
            "</product-versions></project>"
            "<project><name>no id, a tab\tand a line end&#13;]]&gt;</name></project>"
            "<project><id>6</id><name>Save</name></project>"
            "</projects>");
        QString problem;
        QVERIFY2(cache.Store(loaded, problem), qPrintable(problem));

        ProjectList restored;
        QCOMPARE(cache.Restore(restored), 3);
        QCOMPARE(restored.size(), size_t(7));
        for (size_t i = 0; i < 3; ++i) {
            const CProject& a = *loaded[i];
            const CProject& b = *restored[i];
            QCOMPARE(b.m_strName, a.m_strName);
            QCOMPARE(b.m_nId, a.m_nId);
            QCOMPARE(b.m_bAllowAttachments, a.m_bAllowAttachments);
            QCOMPARE(b.m_bIsPersonal, a.m_bIsPersonal);
            QCOMPARE(b.m_nJpegCompression, a.m_nJpegCompression);
            QCOMPARE(b.m_bUsePng, a.m_bUsePng);
            QCOMPARE(b.m_versions.size(), a.m_versions.size());
            for (size_t v = 0; v < a.m_versions.size(); ++v) {
                QCOMPARE(b.m_versions[v].m_nId, a.m_versions[v].m_nId);
                QCOMPARE(b.m_versions[v].m_strFullName, a.m_versions[v].m_strFullName);
            }
            QVERIFY(!b.m_bReachable);
        }
        for (size_t i = 3; i < restored.size(); ++i) {
            QVERIFY(IsLocalTarget(*restored[i]));
            QVERIFY(restored[i]->m_bReachable);
        }
        QVERIFY(!ProjectListCache::Serialise(loaded).contains("Email"));

        // A list the service gives afterwards takes the same entries over, reachable again.
        const CProject* bugs = restored[0].get();
        ApplyActiveProjects(QStringLiteral("<projects><project><id>5</id><name>Bugs</name>"
                                           "</project></projects>"),
                            restored, true);
        QCOMPARE(restored[0].get(), bugs);
        QVERIFY(restored[0]->m_bReachable);
    }

    // The file is the owner's, beside the profile; it is replaced only when the list has
    // changed, and a write that fails keeps the last one.
    void fileIsPrivateAndReplacedWhole()
    {
        QTemporaryDir dir;
        const Profile profile(dir.path());
        ProjectListCache cache(ProjectListCache::PathBeside(profile));
        QCOMPARE(QFileInfo(cache.Path()).path(), QFileInfo(profile.FilePath()).path());
        QString problem;
        QVERIFY(cache.Store(Loaded("<projects><project><id>1</id><name>A</name></project>"
                                   "</projects>"),
                            problem));
        const struct stat first = StatOf(cache.Path());
        QCOMPARE(first.st_mode & 07777, mode_t(0600));

        QVERIFY(cache.Store(Loaded("<projects><project><id>1</id><name>A</name></project>"
                                   "</projects>"),
                            problem));
        QCOMPARE(StatOf(cache.Path()).st_ino, first.st_ino); // the same list: not written

        const ProjectList changed =
            Loaded("<projects><project><id>2</id><name>B</name></project></projects>");
        QVERIFY(cache.Store(changed, problem));
        QVERIFY(StatOf(cache.Path()).st_ino != first.st_ino); // a new file put in its place
        QCOMPARE(StatOf(cache.Path()).st_mode & 07777, mode_t(0600));
        const QByteArray kept = ProjectListCache::Serialise(changed);

        // A folder the new file cannot be made in (a file stands where its folder would be):
        // false with the reason, and nothing is left behind.
        ProjectListCache blocked(cache.Path() + QStringLiteral("/projects.xml"));
        problem.clear();
        QVERIFY(!blocked.Store(changed, problem));
        QVERIFY(!problem.isEmpty());
        QFile file(cache.Path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kept);
        QCOMPARE(QDir(QFileInfo(cache.Path()).path()).entryList(QDir::Files).size(), 1);

        cache.Forget();
        QVERIFY(!QFile::exists(cache.Path()));
        ProjectList restored;
        QCOMPARE(cache.Restore(restored), 0);
        QCOMPARE(restored.size(), size_t(4)); // the local targets alone
    }
};

QTEST_MAIN(TestProjectListCache)
#include "tst_project_list_cache.moc"
