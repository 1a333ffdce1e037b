// The session journal on real files: a picture journaled and opened again flattens to the
// same pixels; damaged journals open what they can; old and surplus sessions go.
#include "editor/journal/session_format.h"
#include "editor/journal/session_journal.h"
#include "editor/journal/session_store.h"
#include "editor/model/box.h"
#include "editor/model/note.h"
#include "editor/model/path.h"
#include "editor/model/picture.h"
#include "editor/model/picture_fixture.h"
#include "editor/model/stamp.h"
#include "editor/model/tool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <sys/stat.h>

namespace {

using Edit = std::function<void(CPicture&)>;

// A capture with something to see under the markups: a gradient, so that a picture read
// back wrongly (rows swapped, colours shifted) shows.
std::unique_ptr<CPicture> Capture(int w = 320, int h = 200,
                                  QImage::Format format = QImage::Format_RGB32, int alpha = 255)
{
    // Width and height matter to the pattern below: red and green follow x and y modulo 256, so at
    // the default 320 wide red starts again at x = 256, while green does not wrap within 200 rows.
    auto picture = fixture::MakePicture(w, h, 0xFFFFFFFF, format);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Blue mixes both coordinates, so swapped axes show even where red and green happen to
            // be equal. For example, (3, 5) gives red 3, green 5, blue 6.
            picture->m_pBitmap->setPixelColor(x, y, QColor(x % 256, y % 256, (x ^ y) % 256, alpha));
        }
    }
    // roundTrip looks for this name again in the reopened picture.
    picture->m_strProcess = QStringLiteral("xterm");
    return picture;
}

// Draws one stroke with `tool` through the same three calls as a mouse press, its moves and the
// release. There must be at least one point, since the first is read unconditionally; with just
// one, the stroke begins and ends without a move. The tool stays selected on the picture
// afterwards.
void Stroke(CPicture& p, int tool, std::initializer_list<QPoint> points)
{
    p.m_nTool = tool;
    auto it = points.begin();
    p.BeginStroke(it->x(), it->y());
    for (++it; it != points.end(); ++it) {
        p.ContinueStroke(Qt::NoModifier, it->x(), it->y());
    }
    p.EndStroke();
}

// The picture's pixels with its markups drawn in, brought to one format so that two pictures can
// be compared whatever format Flatten returned. Without a flattened image the result is a null
// QImage.
QImage Flat(CPicture& picture)
{
    const std::unique_ptr<QImage> image = picture.Flatten(false);
    return image ? image->convertToFormat(QImage::Format_ARGB32_Premultiplied) : QImage();
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content, so a journal that was cut short ends where the new bytes end, with
// no old tail behind them. A failed check marks the test as failed but returns from this helper
// alone; the caller carries on.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Sets the modification time, which the store takes as the time a session was last written.
// ReadWrite opens the file without emptying it, and as nothing is written here, closing it leaves
// the new time in place.
void SetWritten(const QString& path, const QDateTime& at)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(at, QFileDevice::FileModificationTime));
}

} // namespace

// Sessions are written through a CSessionJournal and read back through the store. Journal work may
// still be queued when a call returns, so the tests call Flush before they look at the files or
// the list.
class TestSessionJournal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void roundTrip_data();
    void roundTrip();
    void openNoteKeepsItsText();
    void laterEditsReplaceTheState();
    void folderIsPrivate();
    void damaged_data();
    void damaged();
    void missingImage();
    void pruneKeepsTheNewestTen();
    void pruneDropsWeekOldAndLeftovers();
    void clearKeepsTheCurrentOne();
    void capturesWithinOneMillisecondKeepTheirOwnSessions();

private:
    // Journals `picture` as a new session, then opens it again.
    CSessionStore::Opened JournalAndOpen(CPicture& picture, QString* id = nullptr);

    // Declared before the store so that it is destroyed after it: the folder outlives the object
    // that works in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CSessionStore> m_store;
};

// Qt Test calls this before each test function and each data row, so no row sees sessions of
// another. Replacing the old QTemporaryDir deletes its folder with whatever the previous test left
// there.
void TestSessionJournal::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The subfolder is not created here. It is left to the code under test, which is why
    // folderIsPrivate can check the permissions it was given.
    m_store = std::make_unique<CSessionStore>(m_dir->filePath(QStringLiteral("sessions")));
}

// Begin, Record and Flush must come in this order: Begin makes the session and returns its id,
// Record stores the picture's state, and Flush gets both to disk before Open reads them. The id is
// handed out for tests that go on to touch the session's files.
CSessionStore::Opened TestSessionJournal::JournalAndOpen(CPicture& picture, QString* id)
{
    CSessionJournal journal(*m_store);
    const QString session = journal.Begin(picture, QDateTime::currentDateTimeUtc());
    journal.Record(picture);
    journal.Flush();
    if (id) {
        *id = session;
    }
    return m_store->Open(session);
}

// Each row is an edit made to a fresh capture, plus the capture's pixel format and alpha. The
// format travels as an int and is cast back in roundTrip.
void TestSessionJournal::roundTrip_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("alpha");
    const int rgb = QImage::Format_RGB32;

    QTest::newRow("nothing drawn") << Edit([](CPicture&) {}) << rgb << 255;
    QTest::newRow("pen and highlighter lines") << Edit([](CPicture& p) {
        p.m_nPenColour = 3;
        Stroke(p, tool::Pen, {{10, 10}, {60, 40}, {90, 12}});
        Stroke(p, tool::Highlighter, {{20, 150}, {200, 120}, {40, 60}});
    }) << rgb << 255;
    // The second box gets a single point, so it has a start but no extent. It must still come back
    // as a markup, or the counts in roundTrip differ.
    QTest::newRow("box, and a box never dragged") << Edit([](CPicture& p) {
        Stroke(p, tool::Box, {{30, 30}, {140, 110}});
        Stroke(p, tool::Box, {{200, 50}});
    }) << rgb << 255;
    // A line break and characters of two and three bytes in UTF-8 show whether the text's length
    // and encoding survive. The second note starts 70 pixels from the right edge and 20 from the
    // bottom of the 320 x 200 picture.
    QTest::newRow("notes with text") << Edit([](CPicture& p) {
        p.NoteAt(10, 20)->SetText(QStringLiteral("Two lines\nof text, ünïcödé €"));
        p.NoteAt(250, 180)->SetText(QStringLiteral("moved inside"));
    }) << rgb << 255;
    QTest::newRow("stamps of each kind") << Edit([](CPicture& p) {
        p.AddStamp(80, 80, CStamp::Approved);
        p.AddStamp(160, 100, CStamp::Rejected);
        p.AddStamp(240, 120, CStamp::Tested);
    }) << rgb << 255;
    // The crop is dragged from bottom right to top left, so its end lies before its start. The
    // highlighter line runs beyond the crop on both sides, which makes a lost or shifted crop
    // visible in the pixels.
    QTest::newRow("crop") << Edit([](CPicture& p) {
        Stroke(p, tool::Highlighter, {{0, 0}, {300, 190}});
        Stroke(p, tool::Crop, {{250, 170}, {40, 30}});
    }) << rgb << 255;
    // Six edits of which three are undone: the highlighter, the note and the second crop. The pen
    // line, the box and the first crop remain, so both the undo and the redo side hold markups as
    // well as crops when the session is journaled.
    QTest::newRow("undo and redo lists after undos") << Edit([](CPicture& p) {
        Stroke(p, tool::Pen, {{10, 10}, {100, 100}});
        Stroke(p, tool::Crop, {{5, 5}, {300, 190}});
        Stroke(p, tool::Box, {{50, 50}, {150, 150}});
        Stroke(p, tool::Crop, {{20, 20}, {250, 170}});
        p.NoteAt(30, 30)->SetText(QStringLiteral("taken back"));
        Stroke(p, tool::Highlighter, {{0, 190}, {310, 10}});
        p.Undo();
        p.Undo();
        p.Undo(); // the second crop
    }) << rgb << 255;
    QTest::newRow("translucent picture") << Edit([](CPicture& p) {
        Stroke(p, tool::Highlighter, {{20, 20}, {200, 150}});
    }) << int(QImage::Format_ARGB32_Premultiplied)
                                         << 100;
}

// Compares the lists and the pixels first, then walks both pictures through their remaining
// history side by side.
void TestSessionJournal::roundTrip()
{
    QFETCH(Edit, edit);
    QFETCH(int, format);
    QFETCH(int, alpha);
    auto picture = Capture(320, 200, QImage::Format(format), alpha);
    edit(*picture);
    // Taken before journaling, so that the comparison below also fails if journaling changed what
    // the reopened picture is made from.
    const QImage before = Flat(*picture);

    const CSessionStore::Opened opened = JournalAndOpen(*picture);
    QVERIFY2(opened.picture, qPrintable(opened.problem));
    QVERIFY(opened.complete);
    CPicture& again = *opened.picture;
    QCOMPARE(again.m_markups.size(), picture->m_markups.size());
    QCOMPARE(again.IsCropActive(), picture->IsCropActive());
    QCOMPARE(again.GetProcessName(), QStringLiteral("xterm"));
    QCOMPARE(again.m_nPenColour, picture->m_nPenColour);
    QCOMPARE(again.m_nTool, picture->m_nTool);
    QCOMPARE(Flat(again), before);
    QCOMPARE(again.m_cropEdits.size(), picture->m_cropEdits.size());
    QCOMPARE(again.m_redo.size(), picture->m_redo.size());
    // Undo and Redo go on where they stopped, step by step as they would have.
    while (picture->CanRedo()) {
        // The original decides how many steps are taken and the reopened picture has to keep pace,
        // with equal pixels after each. In the row with undos that is three redos here, then six
        // undos in the next loop.
        picture->Redo();
        again.Redo();
        QCOMPARE(Flat(again), Flat(*picture));
    }
    while (!picture->m_markups.empty() || !picture->m_cropEdits.empty()) {
        picture->Undo();
        again.Undo();
        QCOMPARE(Flat(again), Flat(*picture));
    }
    // The loop above stopped when the original ran empty; the reopened picture must have run out
    // at the same step.
    QVERIFY(again.m_markups.empty() && again.m_cropEdits.empty());
}

// While a note is open its text is in the edit and not yet in the note. Record therefore takes the
// note and the text typed so far as separate arguments, and the journal must hold that text
// although SetText was not called on the note.
void TestSessionJournal::openNoteKeepsItsText()
{
    auto picture = Capture();
    CNote* note = picture->NoteAt(40, 40);
    picture->OpenNote(note);
    CSessionJournal journal(*m_store);
    const QString id = journal.Begin(*picture, QDateTime::currentDateTimeUtc());
    journal.Record(*picture, note, QStringLiteral("typed so far"));
    journal.Flush();
    const CSessionStore::Opened opened = m_store->Open(id);
    QVERIFY2(opened.picture, qPrintable(opened.problem));
    QCOMPARE(opened.picture->m_markups.size(), size_t(1));
    // The cast relies on the check above: the single markup is the note made by NoteAt.
    QCOMPARE(static_cast<CNote*>(opened.picture->m_markups[0].get())->GetText(),
             QStringLiteral("typed so far"));
}

// Twenty lines, each recorded, and one undo leave 19 markups: a later record replaces the state
// instead of adding to it. The box drawn after End must not show up, or the count would be 20
// again.
void TestSessionJournal::laterEditsReplaceTheState()
{
    auto picture = Capture();
    CSessionJournal journal(*m_store);
    const QString id = journal.Begin(*picture, QDateTime::currentDateTimeUtc());
    for (int i = 0; i < 20; ++i) {
        Stroke(*picture, tool::Pen, {{i * 10, 0}, {i * 10 + 5, 190}});
        journal.Record(*picture);
    }
    picture->Undo();
    journal.Record(*picture);
    journal.End();
    journal.Record(*picture); // after End: not journaled any more
    Stroke(*picture, tool::Box, {{10, 10}, {50, 50}});
    journal.Record(*picture);
    journal.Flush();
    const CSessionStore::Opened opened = m_store->Open(id);
    QVERIFY2(opened.picture, qPrintable(opened.problem));
    QCOMPARE(opened.picture->m_markups.size(), size_t(19));
    // All those records belong to one session, so the list has one entry.
    QCOMPARE(m_store->List().size(), size_t(1));
}

// The folder must be open to its owner alone (0700), and the image and the journal readable and
// writable by the owner alone (0600). The mask 0777 takes the file type bits out of the mode.
void TestSessionJournal::folderIsPrivate()
{
    auto picture = Capture();
    QString id;
    QVERIFY(JournalAndOpen(*picture, &id).picture);
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(m_store->Directory()).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0700u);
    for (const QString& path : {m_store->ImagePath(id), m_store->JournalPath(id)}) {
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
    }
}

void TestSessionJournal::damaged_data()
{
    // How the journal of a picture with three markups is spoilt, and how many of them must
    // come back (-1: the session does not open at all).
    QTest::addColumn<std::function<QByteArray(QByteArray)>>("spoil");
    QTest::addColumn<int>("markups");
    using Spoil = std::function<QByteArray(QByteArray)>;
    QTest::newRow("empty file") << Spoil([](QByteArray) { return QByteArray(); }) << -1;
    QTest::newRow("not a journal") << Spoil([](QByteArray) { return QByteArray(4096, 'x'); }) << -1;
    QTest::newRow("newer format") << Spoil([](QByteArray b) {
        b[4] = char(9);
        return b;
    }) << -1;
    QTest::newRow("header damaged") << Spoil([](QByteArray b) {
        b[20] = char(b[20] ^ 0x40);
        return b;
    }) << -1;
    // The end record takes the last 13 bytes, as the next row shows, so cutting 20 also removes 7
    // bytes of the third markup. The two before it are whole and must come back.
    QTest::newRow("cut in the last markup")
        << Spoil([](QByteArray b) { return b.left(b.size() - 20); }) << 2;
    // All three markups are intact here, but without its end record the journal must still be
    // reported as incomplete.
    QTest::newRow("end record missing")
        << Spoil([](QByteArray b) { return b.left(b.size() - 13); }) << 3;
    // The same place as in the cut above, 7 bytes before the end record, but the file keeps its
    // size. The damage can be noticed from the content alone, not from a length that runs past the
    // end.
    QTest::newRow("a byte flipped in the last markup") << Spoil([](QByteArray b) {
        const qsizetype at = b.size() - 20;
        b[at] = char(b[at] ^ 0x01);
        return b;
    }) << 2;
    QTest::newRow("huge length field") << Spoil([](QByteArray b) {
        // The length of the state record (right after the header record).
        const quint32 headerLength = quint8(b[9]) | quint8(b[10]) << 8;
        // The file starts with 8 bytes; a record adds 9 bytes to its payload, beginning with one
        // byte and then a length of four, lowest byte first. With a header payload of 40 bytes the
        // state record starts at 57 and its length at 58.
        const qsizetype at = 8 + 9 + headerLength + 1;
        // Setting the highest of the four bytes claims more than two billion bytes. The reader
        // must turn that down and still open the picture, without markups.
        b[at + 3] = char(0x7f);
        return b;
    }) << 0;
}

// The session is first opened undamaged and must be complete, so whatever fails afterwards comes
// from the spoiling. Each row must then report a problem, including the one where all three
// markups survive.
void TestSessionJournal::damaged()
{
    QFETCH(std::function<QByteArray(QByteArray)>, spoil);
    QFETCH(int, markups);
    auto picture = Capture();
    Stroke(*picture, tool::Pen, {{10, 10}, {60, 40}});
    Stroke(*picture, tool::Box, {{30, 30}, {140, 110}});
    Stroke(*picture, tool::Highlighter, {{0, 100}, {300, 120}, {100, 10}});
    QString id;
    QVERIFY(JournalAndOpen(*picture, &id).complete);
    WriteAll(m_store->JournalPath(id), spoil(ReadAll(m_store->JournalPath(id))));

    const CSessionStore::Opened opened = m_store->Open(id);
    QVERIFY(!opened.complete);
    QVERIFY(!opened.problem.isEmpty());
    if (markups < 0) {
        QVERIFY(!opened.picture);
        return;
    }
    QVERIFY(opened.picture);
    QCOMPARE(int(opened.picture->m_markups.size()), markups);
    // What came back is the beginning of what was drawn.
    while (int(picture->m_markups.size()) > markups) {
        // Takes the newest markups off the original until the counts agree. With 2 expected, the
        // highlighter goes and the pen line and the box are compared.
        picture->DeleteNewestMarkup();
    }
    QCOMPARE(Flat(*opened.picture), Flat(*picture));
}

void TestSessionJournal::missingImage()
{
    auto picture = Capture();
    QString id;
    QVERIFY(JournalAndOpen(*picture, &id).picture);
    // A valid PNG signature followed by rubbish: 8 signature bytes, 7 of text and the literal's
    // closing zero make the 16. The journal beside it stays intact, so the image alone keeps the
    // session from opening.
    WriteAll(m_store->ImagePath(id), QByteArray("\x89PNG\r\n\x1a\n broken", 16));
    CSessionStore::Opened opened = m_store->Open(id);
    QVERIFY(!opened.picture);
    QVERIFY(opened.problem.contains(QStringLiteral("picture")));
    QVERIFY(QFile::remove(m_store->ImagePath(id)));
    opened = m_store->Open(id);
    QVERIFY(!opened.picture);
    QVERIFY(!opened.problem.isEmpty());
}

// Twelve sessions a minute apart, with room for ten: the two oldest go and ids[2] becomes the last
// in the list.
void TestSessionJournal::pruneKeepsTheNewestTen()
{
    auto picture = Capture(16, 16);
    const QDateTime first = QDateTime::currentDateTimeUtc().addSecs(-3600);
    QStringList ids;
    {
        CSessionJournal journal(*m_store);
        for (int i = 0; i < 12; ++i) {
            ids << journal.Begin(*picture, first.addSecs(i * 60));
        }
        journal.Flush();
    }
    const std::vector<CSessionStore::Entry> left = m_store->List();
    QCOMPARE(left.size(), size_t(CSessionStore::kKept));
    QCOMPARE(left.front().id, ids.last()); // newest first
    QCOMPARE(left.back().id, ids[2]);
    // The comparison is exact, so the capture time must come back to the millisecond. The newest
    // one was begun 660 seconds after `first`.
    QCOMPARE(left.front().captured, first.addSecs(11 * 60).toLocalTime());
    QVERIFY(!QFileInfo::exists(m_store->ImagePath(ids[1])));
    QVERIFY(QFileInfo::exists(m_store->ImagePath(ids[2])));
}

// Age counts from the last write and not from the capture. The write times are set after the
// journal is flushed and gone, so that no late write makes a session young again.
void TestSessionJournal::pruneDropsWeekOldAndLeftovers()
{
    auto picture = Capture(16, 16);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString old, recent, current;
    {
        CSessionJournal journal(*m_store);
        old = journal.Begin(*picture, now.addDays(-9));
        recent = journal.Begin(*picture, now.addDays(-6));
        current = journal.Begin(*picture, now.addDays(-8));
        journal.Flush();
    }
    // Last written: the old one 8 days ago, the others now or within the week; the current
    // one (reopened and edited) counts by its writes, not its capture time.
    SetWritten(m_store->JournalPath(old), now.addDays(-8));
    SetWritten(m_store->JournalPath(recent), now.addDays(-6));
    SetWritten(m_store->JournalPath(current), now.addDays(-8));
    const QString dir = m_store->Directory() + QLatin1Char('/');
    WriteAll(dir + recent + QStringLiteral(".journal.Ab12Cd"), "half written");
    WriteAll(dir + QStringLiteral("20260101-000000-000.png"), "image without journal");
    WriteAll(dir + QStringLiteral("stray.txt"), "not ours");

    // Listed: only what is within the week.
    QCOMPARE(m_store->List(now).size(), size_t(1));
    QCOMPARE(m_store->List(now).front().id, recent);
    // Two days on, the session written 6 days ago is 8 days old and drops out of the list.
    QCOMPARE(m_store->List(now.addDays(2)).size(), size_t(0));

    // Naming the current session spares it despite its 8 days. The half-written journal, the image
    // without a journal and the stray text file all go, even though the stray file belongs to no
    // session.
    m_store->Prune(now, CSessionStore::kKept, current);
    QStringList left = QDir(m_store->Directory()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(left, QStringList({current + ".journal", current + ".png", recent + ".journal",
                                recent + ".png"}));
    // With no session named, the same age limit removes the current one too.
    m_store->Prune(now);
    QCOMPARE(m_store->List().size(), size_t(1));
    QCOMPARE(m_store->List().front().id, recent);

    // The program's next start lets a session that has outlived its week go.
    SetWritten(m_store->JournalPath(recent), now.addDays(-7).addSecs(-60));
    // Nothing is begun in this temporary journal: creating and flushing it must be enough to
    // remove a session one minute past its seven days.
    CSessionJournal(*m_store).Flush();
    QVERIFY(QDir(m_store->Directory()).entryList(QDir::Files).isEmpty());
}

// ClearOthers spares the session that is being journaled. After End there is none, so the second
// call empties the list.
void TestSessionJournal::clearKeepsTheCurrentOne()
{
    auto picture = Capture(16, 16);
    CSessionJournal journal(*m_store);
    journal.Begin(*picture, QDateTime::currentDateTimeUtc().addSecs(-10));
    const QString current = journal.Begin(*picture, QDateTime::currentDateTimeUtc());
    journal.ClearOthers();
    journal.Flush();
    QCOMPARE(m_store->List().size(), size_t(1));
    QCOMPARE(m_store->List().front().id, current);
    journal.End();
    journal.ClearOthers();
    journal.Flush();
    QVERIFY(m_store->List().empty());
}

void TestSessionJournal::capturesWithinOneMillisecondKeepTheirOwnSessions()
{
    // The first is still queued when the second begins: neither overwrites the other.
    auto picture = Capture(16, 16);
    CSessionJournal journal(*m_store);
    // One fixed time for all three instead of reading the clock again, so that the clash is
    // certain and does not depend on how fast the test runs.
    const QDateTime at = QDateTime::currentDateTimeUtc();
    const QString first = journal.Begin(*picture, at);
    const QString second = journal.Begin(*picture, at);
    const QString third = journal.Begin(*picture, at);
    journal.Flush();
    QCOMPARE(QSet<QString>({first, second, third}).size(), 3);
    QCOMPARE(m_store->List().size(), size_t(3));
}

// Flattening notes draws text, which needs a GUI application object; this macro creates one,
// unlike the guiless variant.
QTEST_MAIN(TestSessionJournal)
#include "tst_session_journal.moc"
