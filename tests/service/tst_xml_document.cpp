/*
 * Runs XmlDocument and the free functions that act on its node handles through parsing, selection,
 * building and writing. Text enters through LoadXml, or a tree is built with CreateWithRoot,
 * CreateElement and AppendChild; handles then come from GetRoot, GetChild or a selection, and the
 * results are compared as text, number, list length or markup. A slot that needs a document makes
 * its own, so no state passes from one to the next. A slot ending in _data fills a table, and Qt
 * Test runs the slot of the same name once per row.
 */
#include "service/xml_document.h"

#include <QTest>

class TestXmlDocument : public QObject
{
    Q_OBJECT

private slots:
    void getChildMatchesLocalNameWhateverThePrefix()
    {
        XmlDocument doc;
        QVERIFY(doc.LoadXml(
            QStringLiteral("<r xmlns:a='urn:a'><a:id>7</a:id><name>n</name><a:project/></r>")));
        // The stored element is a:id, so 7 shows that the prefix was ignored; a failed lookup
        // would give the fallback -1.
        QCOMPARE(GetNodeInt(GetChild(doc.GetRoot(), QStringLiteral("id")), -1), 7);
        QCOMPARE(GetNodeText(GetChild(doc.GetRoot(), QStringLiteral("name")), nullptr),
                 QStringLiteral("n"));
        // A plain name in a selection finds no element that lies in a namespace, prefixed
        // or by a default namespace declaration.
        QVERIFY(doc.SelectSingle(QStringLiteral("project")).IsNull());
        // Two elements share the local name, one in urn:x and one in no namespace. The selection
        // counts 1, the plain one, while GetChild may return either, so the last check asks just
        // for a node that is not null.
        QVERIFY(doc.LoadXml(QStringLiteral("<r><project xmlns='urn:x'/><project/></r>")));
        QCOMPARE(ListLength(doc.SelectNodes(QStringLiteral("project"))), 1);
        QVERIFY(!GetChild(doc.GetRoot(), QStringLiteral("project")).IsNull());
    }

    void getChildWithAnApostropheStaysAValidQuery()
    {
        XmlDocument doc;
        QVERIFY(doc.LoadXml(QStringLiteral("<r><a/></r>")));
        QVERIFY(GetChild(doc.GetRoot(), QStringLiteral("it's")).IsNull());
        // Pasted unescaped between single quotes, this name would turn a comparison into a
        // condition that holds for every child, and <a/> would come back. The name above would
        // leave an unbalanced quote instead.
        QVERIFY(GetChild(doc.GetRoot(), QStringLiteral("a' or '1'='1")).IsNull());
        // Shows that the null results above come from the names and not from a lookup that finds
        // nothing at all.
        QVERIFY(!GetChild(doc.GetRoot(), QStringLiteral("a")).IsNull());
    }

    void nodeText_data()
    {
        // The text column is what GetNodeText returns with the fallback "dflt", the number column
        // what GetNodeInt returns with the fallback -1.
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("number then letters") << "<v>42abc</v>"
                                             << "42abc" << 42;
        // Text without leading digits counts as 0, not as the fallback: -1 is kept for a node that
        // has no usable text.
        QTest::newRow("letters") << "<v>abc</v>"
                                 << "abc" << 0;
        QTest::newRow("empty") << "<v/>"
                               << "dflt" << -1;
        // Nothing but whitespace reads like an empty element. Blanks beside other text are kept,
        // as the next row shows: the text keeps its two leading blanks, and the number skips them
        // and stops at the blank after -17.
        QTest::newRow("whitespace only") << "<v>  \n\t </v>"
                                         << "dflt" << -1;
        QTest::newRow("blanks and sign") << "<v>  -17 x</v>"
                                         << "  -17 x" << -17;
        QTest::newRow("plus sign") << "<v>+5</v>"
                                   << "+5" << 5;
        // A number beyond the int range is held at the largest 32-bit value; it neither wraps
        // round nor gives the fallback.
        QTest::newRow("too large") << "<v>99999999999</v>"
                                   << "99999999999" << 2147483647;
        // The text of descendants is joined in document order: a, then b from the inner element,
        // then c.
        QTest::newRow("nested text") << "<v>a<b>b</b>c</v>"
                                     << "abc" << 0;
        // The CDATA part gives "1<" as it stands and the entity adds "&". Number parsing stops at
        // the "<", which leaves 1.
        QTest::newRow("cdata and entity") << "<v><![CDATA[1<]]>&amp;</v>"
                                          << "1<&" << 1;
    }

    void nodeText()
    {
        QFETCH(QString, xml);
        XmlDocument doc;
        QVERIFY(doc.LoadXml(xml));
        QTEST(GetNodeText(doc.GetRoot(), "dflt"), "text");
        QTEST(GetNodeInt(doc.GetRoot(), -1), "number");
    }

    void nullHandlesGiveFailureValues()
    {
        const XmlNode null;
        // QString compares a null string equal to an empty one, so this accepts either.
        QCOMPARE(GetNodeText(null, nullptr), QString());
        QCOMPARE(GetNodeText(null, "d"), QStringLiteral("d"));
        QCOMPARE(GetNodeInt(null, 9), 9);
        QVERIFY(!SetNodeText(null, QStringLiteral("x")));
        QVERIFY(!SetAttribute(null, QStringLiteral("a"), QStringLiteral("b")));
        QCOMPARE(GetXml(null), QString());
        QVERIFY(SelectChild(null, QStringLiteral("a")).IsNull());
        // -1 means that there is no list, which callers can tell from 0, a list without items.
        QCOMPARE(ListLength(SelectChildren(null, QStringLiteral("a"))), -1);
        QVERIFY(GetChild(null, QStringLiteral("a")).IsNull());
        // Returns nothing to compare; the check is that the call comes back without a crash.
        AppendChild(null, null);
    }

    void unparsableTextLeavesAnEmptyDocument_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("not xml") << QStringLiteral("garbage");
        // Like many rows below, this holds a complete project element before the error. A tree
        // kept from the part already read would show up in the selection that the test makes
        // afterwards.
        QTest::newRow("unclosed") << QStringLiteral("<a><project/>");
        QTest::newRow("two roots") << QStringLiteral("<a/><b/>");
        QTest::newRow("declaration only") << QStringLiteral("<?xml version='1.0'?>");
        QTest::newRow("text before the root") << QStringLiteral("Error 500<a><project/></a>");
        QTest::newRow("text after the root") << QStringLiteral("<a><project/></a>trailing");
        QTest::newRow("undeclared entity") << QStringLiteral("<a><project>&nope;</project></a>");
        QTest::newRow("undeclared entity in an attribute")
            << QStringLiteral("<a><project n='&nope;'/></a>");
        QTest::newRow("bare ampersand") << QStringLiteral("<a><project>a & b</project></a>");
        // XML 1.0 bars U+0000 and most control characters even when they are written as
        // references, so this row and the next fail just like the raw characters further down.
        QTest::newRow("reference to NUL") << QStringLiteral("<a><project>&#0;</project></a>");
        QTest::newRow("reference to a control character")
            << QStringLiteral("<a><project>&#x1;</project></a>");
        QTest::newRow("raw control character")
            << QStringLiteral("<a><project>\u0001</project></a>");
        QTest::newRow("raw control character in CDATA")
            << QStringLiteral("<a><project><![CDATA[\u0002]]></project></a>");
    }

    void referencesThatAreWellFormed()
    {
        XmlDocument doc;
        // &#x1F600; lies above U+FFFF and becomes a surrogate pair in the QString. Inside CDATA
        // "&raw;" is plain text, so it is no undeclared entity. The &#9; must come back as a tab,
        // because attribute normalisation turns a literal tab into a blank but leaves a referenced
        // one alone.
        QVERIFY(doc.LoadXml(QStringLiteral(
            "<r a='&quot;&apos;&#9;'>&lt;&gt;&amp;&#65;&#x42;&#x1F600;<![CDATA[&raw;]]></r>")));
        QCOMPARE(GetNodeText(doc.GetRoot(), nullptr), QStringLiteral("<>&AB\U0001F600&raw;"));
        QCOMPARE(GetNodeText(SelectChild(doc.GetRoot(), QStringLiteral("@a")), nullptr),
                 QStringLiteral("\"'\t"));
    }

    void writtenDocumentsStayWellFormed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("readBack");
        // Each character that XML 1.0 cannot carry becomes one U+FFFD, so the length stays the
        // same. QStringLiteral takes its size from the literal, so the text does not end at the
        // embedded U+0000.
        QTest::newRow("control characters")
            << QStringLiteral("a\u0001b\u001fc\u0000d") << QStringLiteral("a\ufffdb\ufffdc\ufffdd");
        // A parser turns a raw carriage return into a line feed, and raw tabs and line breaks in
        // an attribute into blanks. To read back unchanged, those have to be written as character
        // references.
        QTest::newRow("tab, line feed, carriage return")
            << QStringLiteral("a\tb\nc\rd\r\ne") << QStringLiteral("a\tb\nc\rd\r\ne");
        QTest::newRow("non-characters")
            << QStringLiteral("x\ufffey\uffffz") << QStringLiteral("x\ufffdy\ufffdz");
        // "]]>" may not stand literally in element text, and "&amp;" has to return as five
        // characters rather than as one "&".
        QTest::newRow("markup") << QStringLiteral("]]> <b>&amp;</b>")
                                << QStringLiteral("]]> <b>&amp;</b>");
    }

    void writtenDocumentsStayWellFormed()
    {
        QFETCH(QString, text);
        XmlDocument doc;
        QVERIFY(doc.CreateWithRoot(QStringLiteral("item")));
        // The new element belongs to the document but stays outside its tree until AppendChild, so
        // its text and attribute are set on a detached node here.
        const XmlNode subject = doc.CreateElement(QStringLiteral("subject"));
        QVERIFY(SetNodeText(subject, text));
        QVERIFY(SetAttribute(subject, QStringLiteral("title"), text));
        AppendChild(doc.GetRoot(), subject);
        const QString xml = GetXml(doc.GetRoot());

        // What a strict parser makes of it: well-formed, and the text as it was meant.
        XmlDocument parsed;
        QVERIFY2(parsed.LoadXml(xml), qPrintable(xml));
        const XmlNode back = GetChild(parsed.GetRoot(), QStringLiteral("subject"));
        QTEST(GetNodeText(back, nullptr), "readBack");
        QTEST(GetNodeText(SelectChild(back, QStringLiteral("@title")), nullptr), "readBack");
    }

    void unparsableTextLeavesAnEmptyDocument()
    {
        QFETCH(QString, text);
        XmlDocument doc;
        // Gives the failing load a tree to discard. Without it, a LoadXml that left the old
        // content in place on failure would go unnoticed.
        QVERIFY(doc.LoadXml(QStringLiteral("<a><project/></a>")));
        QVERIFY(!doc.LoadXml(text));
        QVERIFY(doc.GetRoot().IsNull());
        // With no root there is nothing to select from, hence -1 rather than an empty list.
        QCOMPARE(ListLength(doc.SelectNodes(QStringLiteral("project"))), -1);
        QVERIFY(doc.SelectSingle(QStringLiteral("project")).IsNull());
    }

    void noDtdOrExternalEntityIsLoaded()
    {
        XmlDocument doc;
        const QString xml = QStringLiteral(
            "<!DOCTYPE r [<!ENTITY x SYSTEM 'file:///etc/passwd'><!ENTITY y 'expanded'>]>"
            "<r><a>&x;</a><b>&y;</b></r>");
        // Either outcome fits the checks below: a refused document gives null nodes and so empty
        // text, and an accepted one must leave both entities unexpanded.
        doc.LoadXml(xml);
        const QString a = GetNodeText(GetChild(doc.GetRoot(), QStringLiteral("a")), nullptr);
        const QString b = GetNodeText(GetChild(doc.GetRoot(), QStringLiteral("b")), nullptr);
        QVERIFY(!a.contains(QStringLiteral("root:")));
        QVERIFY(b != QStringLiteral("expanded"));
    }

    void builtDocumentSerialisesCompactly()
    {
        XmlDocument doc;
        QVERIFY(doc.CreateWithRoot(QStringLiteral("item")));
        const XmlNode root = doc.GetRoot();
        const XmlNode subject = doc.CreateElement(QStringLiteral("subject"));
        QVERIFY(SetNodeText(subject, QStringLiteral("a & b < c > d \"q\" \u00e9")));
        AppendChild(root, subject);
        const XmlNode empty = doc.CreateElement(QStringLiteral("browsercaps"));
        // Setting an empty text succeeds and still leaves the short form <browsercaps/> in the
        // output.
        QVERIFY(SetNodeText(empty, QString()));
        AppendChild(root, empty);
        const XmlNode count = doc.CreateElement(QStringLiteral("attachments"));
        QVERIFY(SetAttribute(count, QStringLiteral("type"), QStringLiteral("integer")));
        QVERIFY(SetAttribute(count, QStringLiteral("b"), QStringLiteral("x\"<&>")));
        QVERIFY(SetNodeText(count, QStringLiteral("0")));
        AppendChild(root, count);
        // Content set after appending still lands in the tree.
        const XmlNode project = doc.CreateElement(QStringLiteral("project"));
        AppendChild(root, project);
        const XmlNode name = doc.CreateElement(QStringLiteral("name"));
        AppendChild(project, name);
        SetNodeText(name, QStringLiteral("P"));

        // No declaration and no whitespace between elements. Quotes are escaped inside attribute
        // values but left alone in element text, attributes keep the order in which they were set,
        // and é is written as itself.
        const QString expected = QStringLiteral(
            "<item><subject>a &amp; b &lt; c &gt; d \"q\" \u00e9</subject><browsercaps/>"
            "<attachments type=\"integer\" b=\"x&quot;&lt;&amp;&gt;\">0</attachments>"
            "<project><name>P</name></project></item>");
        QCOMPARE(GetXml(root), expected);
        QVERIFY(QString::fromUtf8(GetXml(root).toUtf8()) == expected); // valid UTF-8 round trip
        // The declaration is a processing instruction in front of the root.
        QCOMPARE(doc.SelectSingle(QStringLiteral("subject")).IsNull(), false);
    }

    void attributeInANamespaceIsDeclared()
    {
        XmlDocument doc;
        QVERIFY(doc.CreateWithRoot(QStringLiteral("r")));
        // The last two arguments are prefix and namespace URI. Writing the prefix alone would give
        // markup that a namespace-aware parser rejects, so the declaration has to come out with
        // it.
        QVERIFY(SetAttribute(doc.GetRoot(), QStringLiteral("type"), QStringLiteral("v"),
                             QStringLiteral("dt"), QStringLiteral("urn:dt")));
        QCOMPARE(GetXml(doc.GetRoot()), QStringLiteral("<r xmlns:dt=\"urn:dt\" dt:type=\"v\"/>"));
    }

    void appendRefusesACycle()
    {
        XmlDocument doc;
        QVERIFY(doc.CreateWithRoot(QStringLiteral("r")));
        const XmlNode a = doc.CreateElement(QStringLiteral("a"));
        AppendChild(doc.GetRoot(), a);
        // The root is an ancestor of a, so linking it below a would make a loop that a walk over
        // the tree could not leave. AppendChild reports nothing; the unchanged markup is the
        // evidence.
        AppendChild(a, doc.GetRoot()); // ignored
        QCOMPARE(GetXml(doc.GetRoot()), QStringLiteral("<r><a/></r>"));
    }

    void selectionsAndLists()
    {
        XmlDocument doc;
        QVERIFY(doc.LoadXml(QStringLiteral("<r>\n  <error>one</error>\n  <error>two</error>\n"
                                           "  <x a='1'/></r>")));
        const XmlNodeList errors = doc.SelectNodes(QStringLiteral("error"));
        QCOMPARE(ListLength(errors), 2);
        // Items count from 0, so index 1 is the second error element.
        QCOMPARE(GetNodeText(ListItem(errors, 1), nullptr), QStringLiteral("two"));
        QCOMPARE(ListLength(doc.SelectNodes(QStringLiteral("missing"))), 0);
        // A valid query without a match gives 0, as above; one that cannot be parsed gives -1.
        QCOMPARE(ListLength(doc.SelectNodes(QStringLiteral("(((bad"))), -1);
        QCOMPARE(GetNodeText(doc.SelectSingle(QStringLiteral("x/@a")), nullptr),
                 QStringLiteral("1"));
        // Whitespace-only text nodes are gone: the root's first child is an element.
        QCOMPARE(GetXml(SelectChild(doc.GetRoot(), QStringLiteral("node()[1]"))),
                 QStringLiteral("<error>one</error>"));
    }

    void deepNestingDoesNotExhaustTheStack()
    {
        QString xml;
        // Code that recursed once per level, whether to parse, collect text, write or free the
        // tree, would need 200000 nested calls. The document is also destroyed at the end of this
        // slot, so freeing is covered too.
        const int depth = 200000;
        for (int i = 0; i < depth; ++i) {
            xml += QStringLiteral("<a>");
        }
        xml += QStringLiteral("t");
        for (int i = 0; i < depth; ++i) {
            xml += QStringLiteral("</a>");
        }
        XmlDocument doc;
        QVERIFY(doc.LoadXml(xml));
        QCOMPARE(GetNodeText(doc.GetRoot(), nullptr), QStringLiteral("t"));
        // Comparing lengths is enough for a tree of this shape: 200000 * 3 + 1 + 200000 * 4 =
        // 1400001 characters.
        QCOMPARE(GetXml(doc.GetRoot()).size(), xml.size());
    }
};

// Runs the slots without creating an application object. The .moc include after it is needed
// because a class with Q_OBJECT is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestXmlDocument)
#include "tst_xml_document.moc"
