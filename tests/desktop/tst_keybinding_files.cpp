// The files and values that a takeover edits, without a desktop: openbox's rc.xml edited as
// text (every other byte kept), handed over and back on real files, and the GSettings text
// form of string arrays.
#include "platform/keybinding/gvariant_strings.h"
#include "platform/keybinding/openbox_key_takeover.h"
#include "platform/keybinding/openbox_rc.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kPrint =
    QStringLiteral("  <keybind key=\"Print\">\n"
                   "    <action name=\"Execute\"><command>scrot</command></action>\n"
                   "  </keybind>\n");

QString Rc(const QString& keyboard)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!-- the user's own notes -->\n"
                          "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                          "<keyboard>\n"
                          "  <chainQuitKey>C-g</chainQuitKey>\n") +
           keyboard +
           QStringLiteral("</keyboard>\n"
                          "<mouse/>\n"
                          "</openbox_config>\n");
}

QString Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void Write(const QString& path, const QString& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

} // namespace

class TestKeybindingFiles : public QObject
{
    Q_OBJECT

private slots:
    void removePrintBindings_data()
    {
        QTest::addColumn<QString>("keyboard");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("removed");
        const QString other = QStringLiteral("  <keybind key=\"W-e\"><action name=\"Execute\">"
                                             "<command>xterm</command></action></keybind>\n");
        QTest::newRow("the stock binding, last") << kPrint << QString() << kPrint;
        QTest::newRow("between others, comments kept")
            << other + QStringLiteral("  <!-- screenshots -->\n") + kPrint + other
            << other + QStringLiteral("  <!-- screenshots -->\n") + other << kPrint;
        QTest::newRow("two of them") << kPrint + other + kPrint << other << kPrint + kPrint;
        // Only the bare key: a modifier or a chain is another key.
        const QString chain = QStringLiteral(
            "  <keybind key=\"W-p\"><keybind key=\"Print\"><action name=\"Exit\"/></keybind>"
            "</keybind>\n  <keybind key=\"S-Print\"><action name=\"Exit\"/></keybind>\n");
        QTest::newRow("chains and modifiers stay") << chain << chain << QString();
        QTest::newRow("none") << other << other << QString();
    }
    void removePrintBindings()
    {
        QFETCH(QString, keyboard);
        QFETCH(QString, left);
        QFETCH(QString, removed);
        const openbox_rc::Cut cut = openbox_rc::RemovePrintBindings(Rc(keyboard));
        QCOMPARE(cut.removed, removed);
        QCOMPARE(cut.text, removed.isEmpty() ? Rc(keyboard) : Rc(left));
        if (!removed.isEmpty()) {
            // Put back at the end of the keyboard section: the stock file comes back whole.
            QCOMPARE(openbox_rc::InsertBindings(Rc(QString()), kPrint), Rc(kPrint));
            QVERIFY(
                !openbox_rc::RemovePrintBindings(openbox_rc::InsertBindings(cut.text, cut.removed))
                     .removed.isEmpty());
        }
    }

    void damagedFileIsLeftAlone()
    {
        const QString damaged = Rc(kPrint).left(Rc(kPrint).size() - 20);
        QVERIFY(openbox_rc::RemovePrintBindings(damaged).removed.isEmpty());
        QCOMPARE(openbox_rc::InsertBindings(damaged, kPrint), damaged);
    }

    void describe()
    {
        QCOMPARE(openbox_rc::DescribeBindings(kPrint), QStringLiteral("runs \"scrot\""));
        QCOMPARE(openbox_rc::DescribeBindings(
                     QStringLiteral("<keybind key=\"Print\"><action name=\"Exit\"/></keybind>")),
                 QStringLiteral("Exit"));
    }

    // Handed over from the system's file: a copy of it without the binding becomes the user's
    // own; given back, the copy goes when nobody changed it, and otherwise only the binding
    // returns into it.
    void openboxFromSystemFile_data()
    {
        QTest::addColumn<bool>("editedSince");
        QTest::newRow("copy unchanged: removed") << false;
        QTest::newRow("copy edited: binding put back") << true;
    }
    void openboxFromSystemFile()
    {
        QFETCH(bool, editedSince);
        QTemporaryDir dir;
        const QString system = dir.filePath(QStringLiteral("etc/rc.xml"));
        const QString user = dir.filePath(QStringLiteral("home/openbox/rc.xml"));
        QDir().mkpath(dir.filePath(QStringLiteral("etc")));
        Write(system, Rc(kPrint));
        int reconfigured = 0;
        // openbox reads the user's file once there is one.
        OpenboxKeyTakeover takeover([&] { return QFile::exists(user) ? user : system; }, user,
                                    [&] { return ++reconfigured > 0; });
        QVERIFY(takeover.Detect());
        QVERIFY(takeover.Plan().contains(system));
        QVERIFY(takeover.Plan().contains(user));
        QVERIFY(takeover.Plan().contains(QStringLiteral("runs \"scrot\"")));
        QVERIFY(!QFile::exists(user)); // nothing is written before Take
        const std::optional<QString> kept = takeover.Take();
        QVERIFY(kept);
        QCOMPARE(reconfigured, 1);
        QCOMPARE(Read(user), Rc(QString()));
        QCOMPARE(Read(system), Rc(kPrint));
        QVERIFY(!takeover.Detect()); // nothing left to take

        if (editedSince) {
            Write(user, Read(user).replace(QStringLiteral("C-g"), QStringLiteral("C-q")));
        }
        QVERIFY(takeover.GiveBack(*kept));
        QCOMPARE(reconfigured, 2);
        if (editedSince) {
            QCOMPARE(Read(user), Rc(kPrint).replace(QStringLiteral("C-g"), QStringLiteral("C-q")));
        } else {
            QVERIFY(!QFile::exists(user));
        }
        QCOMPARE(Read(system), Rc(kPrint));
    }

    // The user's own file is edited in place, and a session started on another file while
    // the user has a file of their own is not touched at all.
    void openboxUserFile()
    {
        QTemporaryDir dir;
        const QString user = dir.filePath(QStringLiteral("rc.xml"));
        Write(user, Rc(kPrint));
        OpenboxKeyTakeover own([&] { return user; }, user, [] { return true; });
        QVERIFY(own.Detect());
        const std::optional<QString> kept = own.Take();
        QVERIFY(kept);
        QCOMPARE(Read(user), Rc(QString()));
        QVERIFY(own.GiveBack(*kept));
        QCOMPARE(Read(user), Rc(kPrint));

        const QString other = dir.filePath(QStringLiteral("other.xml"));
        Write(other, Rc(kPrint));
        OpenboxKeyTakeover elsewhere([&] { return other; }, user, [] { return true; });
        QVERIFY(!elsewhere.Detect());
        QVERIFY(!elsewhere.Take());
        QCOMPARE(Read(other), Rc(kPrint));
        QCOMPARE(Read(user), Rc(kPrint));
    }

    // openbox keeps reading another file (it was started on one): the copy is taken back.
    void openboxThatIgnoresTheCopy()
    {
        QTemporaryDir dir;
        const QString system = dir.filePath(QStringLiteral("system.xml"));
        const QString user = dir.filePath(QStringLiteral("home/rc.xml"));
        Write(system, Rc(kPrint));
        OpenboxKeyTakeover takeover([&] { return system; }, user, [] { return true; });
        QVERIFY(takeover.Detect());
        QVERIFY(!takeover.Take());
        QVERIFY(!QFile::exists(user));
    }

    void stringArrays_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("strings");
        QTest::newRow("empty") << QStringLiteral("@as []") << QStringList{};
        QTest::newRow("one") << QStringLiteral("['Print']") << QStringList{"Print"};
        QTest::newRow("two") << QStringLiteral("['<Shift>Print', 'Print']")
                             << QStringList{"<Shift>Print", "Print"};
        QTest::newRow("quote") << QStringLiteral("['it\\'s']") << QStringList{"it's"};
    }
    void stringArrays()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, strings);
        QCOMPARE(keybinding::ParseStringArray(text), strings);
        QCOMPARE(keybinding::FormatStringArray(strings), text);
    }
};

QTEST_GUILESS_MAIN(TestKeybindingFiles)
#include "tst_keybinding_files.moc"
