/*
 * Checks how an XML answer is merged into a ProjectList, first by handing the text straight to
 * ApplyActiveProjects and at the end by fetching it with LoadActiveProjects from a server on
 * loopback. Most cases apply several answers in a row to one list. They compare names, fields and
 * entry addresses, because an entry that was kept and one that was rebuilt can hold the same
 * values. The parsed projects come first in document order, and the four local targets follow
 * them.
 */
#include "service/active_projects.h"
#include "service_fixture.h"

#include <QTest>

namespace {

// Flattens the list to its names in order, so that one comparison checks content, order and count
// together. It dereferences each entry, so the list must hold no null pointers.
QStringList Names(const ProjectList& list)
{
    QStringList names;
    for (const auto& p : list) {
        names << p->m_strName;
    }
    return names;
}

// The tail expected behind the parsed projects after an answer is applied. Its four entries are
// part of the sizes below: two projects give 2 + 4 = 6.
const QStringList kLocal{QStringLiteral("Email"), QStringLiteral("Print"), QStringLiteral("Save"),
                         QStringLiteral("Copy")};

} // namespace

class TestActiveProjects : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row. The last case talks to a
    // loopback server, which a proxy variable inherited from the shell could bypass.
    void init()
    {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
            qunsetenv(name);
        }
    }

    // The first project sets the fields, the second has a name and nothing else, and the third
    // probes namespaces and spelling.
    void readsEveryFieldWithItsDefault()
    {
        ProjectList list;
        ApplyActiveProjects(
            QStringLiteral(
                "<projects>"
                "<project><id>5</id><name>Bugs &amp; "
                "more</name><allow-attachments>true</allow-attachments>"
                "<is-personal>true</is-personal><jpeg-compression>70</jpeg-compression>"
                "<use-png>false</use-png><product-versions>"
                "<product-version><id>9</id><full-name>v1.0</full-name></product-version>"
                "<product-version><full-name>no id</full-name></product-version>"
                "</product-versions></project>"
                "<project><name>defaults</name></project>"
                "<project xmlns:q='urn:q'><q:id>6</q:id><use-png>True</use-png>"
                "<jpeg-compression>abc</jpeg-compression><allow-attachments>TRUE</"
                "allow-attachments>"
                "</project>"
                "</projects>"),
            list, true);
        // The entity is decoded to a plain ampersand. The third project has no name element but
        // still gets an entry, with an empty name.
        QCOMPARE(Names(list), QStringList({QStringLiteral("Bugs & more"),
                                           QStringLiteral("defaults"), QString()}) +
                                  kLocal);
        const CProject& a = *list[0];
        QCOMPARE(a.m_nId, 5);
        QVERIFY(a.m_bAllowAttachments);
        QVERIFY(a.m_bIsPersonal);
        QCOMPARE(a.m_nJpegCompression, 70);
        QVERIFY(!a.m_bUsePng);
        QCOMPARE(a.m_versions.size(), size_t(2));
        QCOMPARE(a.m_versions[0].m_nId, 9);
        QCOMPARE(a.m_versions[0].m_strFullName, QStringLiteral("v1.0"));
        // A version without an id is kept and gets -1; it is not dropped.
        QCOMPARE(a.m_versions[1].m_nId, -1);

        const CProject& b = *list[1];
        QCOMPARE(b.m_nId, -1);
        QVERIFY(!b.m_bAllowAttachments);
        QVERIFY(!b.m_bIsPersonal);
        QCOMPARE(b.m_nJpegCompression, 50);
        QVERIFY(b.m_bUsePng); // absent means PNG
        QVERIFY(b.m_versions.empty());

        const CProject& c = *list[2];
        QCOMPARE(c.m_nId, 6);  // found by local name
        QVERIFY(!c.m_bUsePng); // "True" is not "true"
        // Text that is not a number gives 0, while an absent element gives 50, as in the second
        // project.
        QCOMPARE(c.m_nJpegCompression, 0);
        QVERIFY(!c.m_bAllowAttachments);

        // Indexes 3 to 5 are Email, Print and Save. Local targets are personal by default, unlike
        // a parsed project that lacks the element.
        for (int i = 3; i < 6; ++i) {
            const CProject& local = *list[static_cast<size_t>(i)];
            QVERIFY(local.m_bUsePng);
            QVERIFY(local.m_bIsPersonal);
            QVERIFY(!local.m_bAllowAttachments);
            QCOMPARE(local.m_nJpegCompression, 50);
            QCOMPARE(local.m_nId, -1);
        }
    }

    // The raw pointers are kept just for comparing addresses: an equal address after a refresh
    // shows that the entry object was taken over.
    void refreshKeepsEntriesById()
    {
        ProjectList list;
        const QString first = QStringLiteral(
            "<r><project><id>1</id><name>a</name><product-versions><product-version><id>3</id>"
            "</product-version></product-versions></project><project><id>2</id><name>b</name>"
            "</project></r>");
        ApplyActiveProjects(first, list, true);
        const CProject* a = list[0].get();
        const CProject* b = list[1].get();
        ApplyActiveProjects(first, list, true);
        QCOMPARE(list[0].get(), a);
        QCOMPARE(list[1].get(), b);
        QCOMPARE(list[0]->m_versions.size(), size_t(1)); // rebuilt, not doubled
        QCOMPARE(list.size(), size_t(6));

        // 1 disappears, 4 is new and appended in its document position.
        ApplyActiveProjects(QStringLiteral("<r><project><id>4</id><name>d</name></project>"
                                           "<project><id>2</id><name>b2</name></project></r>"),
                            list, true);
        // Entry 2 is matched by its id although its name changed, so the name is overwritten in
        // the same object.
        QCOMPARE(Names(list), QStringList({QStringLiteral("d"), QStringLiteral("b2")}) + kLocal);
        QCOMPARE(list[1].get(), b);
    }

    void duplicateAndMissingIds()
    {
        ProjectList list;
        ApplyActiveProjects(QStringLiteral("<r><project><id>1</id><name>a</name></project></r>"),
                            list, true);
        const CProject* a = list[0].get();
        // With one project in the list, index 1 is the first local target.
        const CProject* email = list[1].get();
        // Two elements with id 1: the first takes over the entry, the second is new. An
        // element without id takes over the first earlier entry with id -1 ("Email").
        ApplyActiveProjects(QStringLiteral("<r><project><id>1</id><name>x</name></project>"
                                           "<project><id>1</id><name>y</name></project>"
                                           "<project><name>z</name></project></r>"),
                            list, true);
        // The element without an id used up the old "Email" entry, yet the local tail is complete
        // again, so index 3 now holds another "Email" object.
        QCOMPARE(Names(list),
                 QStringList({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}) +
                     kLocal);
        QCOMPARE(list[0].get(), a);
        QVERIFY(list[1].get() != a);
        QCOMPARE(list[2].get(), email);
        QVERIFY(!list[2]->m_bIsPersonal); // overwritten from the element's defaults

        // Entries that share an id are taken over in list order, one element each.
        const CProject* y = list[1].get();
        // The ids in the list are now 1, 1, -1, -1 and so on. "v" takes the first -1 (index 2) and
        // "w" the next (index 3), while the two elements with id 1 take indexes 0 and 1.
        const CProject* nextEmail = list[3].get();
        ApplyActiveProjects(QStringLiteral("<r><project><name>v</name></project>"
                                           "<project><id>1</id><name>x</name></project>"
                                           "<project><name>w</name></project>"
                                           "<project><id>1</id><name>y</name></project></r>"),
                            list, true);
        QCOMPARE(list[0].get(), email);
        QCOMPARE(list[1].get(), a);
        QCOMPARE(list[2].get(), nextEmail);
        QCOMPARE(list[3].get(), y);
        QCOMPARE(list.size(), size_t(8));
    }

    void unparsableAnswersLeaveOnlyTheLocalTargets_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("garbage") << QStringLiteral("\x01\x02 not xml <<");
        QTest::newRow("empty") << QString();
        QTest::newRow("no projects") << QStringLiteral("<r><other/></r>");
        // Here the project element itself is in a namespace and is not found, whereas an id inside
        // a plain project is found by its local name.
        QTest::newRow("namespaced projects") << QStringLiteral("<r xmlns='urn:x'><project/></r>");
    }

    void unparsableAnswersLeaveOnlyTheLocalTargets()
    {
        QFETCH(QString, answer);
        ProjectList list;
        // Starts with a parsed project, so that the comparison proves its removal by the second
        // answer.
        ApplyActiveProjects(QStringLiteral("<r><project><id>1</id></project></r>"), list, true);
        ApplyActiveProjects(answer, list, true);
        QCOMPARE(Names(list), kLocal);
    }

    void loadsThroughTheServiceAndKeepsTheListOnFailure()
    {
        TestHttpServer server;
        ServiceFixture f;
        f.UseServer(server);
        CInetComm comm(f.Context(server));
        // Connecting first lets the probe use the server's default answer; the answer queued below
        // then goes to the project list request.
        QCOMPARE(comm.Connect(), 0);
        TestHttpServer::Answer a;
        a.body = "<projects><project><id>1</id><name>p</name></project></projects>";
        server.Enqueue(a);
        ProjectList list;
        QCOMPARE(LoadActiveProjects(&comm, &list, true), 0);
        QCOMPARE(Names(list), QStringList{QStringLiteral("p")} + kLocal);
        QCOMPARE(server.Requests().back().target, std::string("/summary/active_projects.xml"));
        QCOMPARE(server.Requests().back().method, std::string("GET"));

        TestHttpServer::Answer failed;
        failed.status = 500;
        server.Enqueue(failed);
        const CProject* p = list[0].get();
        // Status 500 gives 4 and leaves the list alone, unlike an unparsable text, which removes
        // the parsed projects.
        QCOMPARE(LoadActiveProjects(&comm, &list, true), 4);
        QCOMPARE(list.size(), size_t(5));
        QCOMPARE(list[0].get(), p);
    }
};

QTEST_GUILESS_MAIN(TestActiveProjects)
#include "tst_active_projects.moc"
