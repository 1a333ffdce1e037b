// Undo takes back the newest edit, a markup or a crop, and Redo does it again until a new
// edit: the picture then looks exactly as it did, in the output and on the canvas's layer.
#include "editor/model/markup_layer.h"
#include "editor/model/note.h"
#include "editor/model/picture_fixture.h"
#include "editor/model/stamp.h"
#include "editor/model/tool.h"

#include <QTest>
#include <functional>

using namespace fixture;

namespace {

const QSize kExtent(400 + 16, 300 + 16);

void Line(CPicture& p, int toolNumber, std::vector<QPoint> points)
{
    p.m_nTool = toolNumber;
    p.BeginStroke(points.front().x(), points.front().y());
    for (const QPoint& point : points) {
        p.ContinueStroke(Qt::NoModifier, point.x(), point.y());
    }
    p.EndStroke();
}

void Drag(CPicture& p, int toolNumber, QPoint from, QPoint to)
{
    p.m_nTool = toolNumber;
    p.BeginStroke(from.x(), from.y());
    if (to != from) {
        p.ContinueStroke(Qt::NoModifier, to.x(), to.y());
    }
    p.EndStroke();
}

CNote* Note(CPicture& p, QPoint at, const QString& text)
{
    CNote* note = p.NoteAt(at.x(), at.y());
    note->SetText(text);
    return note;
}

// A note's text changed and grown in place, as its editing leaves it.
void Retype(CPicture& p, CNote* note, const QString& text, int height)
{
    const QRect before = note->Bounds();
    note->SetText(text);
    note->m_rcNote.setHeight(height);
    note->FitInside();
    p.MarkupsChanged(before.united(note->Bounds()));
}

// The reference layer: every settled markup drawn afresh, in order.
QImage FullLayer(const CPicture& picture)
{
    QImage layer(kExtent, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter g(&layer);
    g.setRenderHint(QPainter::Antialiasing);
    picture.DrawMarkups(g, 0, 0, 0, picture.SettledCount());
    return layer;
}

QImage Flat(CPicture& picture)
{
    const auto image = picture.Flatten(false);
    return image ? *image : QImage();
}

// What lies on the picture before the edit: lines, a box, a note and a stamp.
void Scene(CPicture& p)
{
    Line(p, tool::Highlighter, {{20, 40}, {380, 60}, {200, 250}});
    Drag(p, tool::Box, {50, 50}, {250, 200});
    Note(p, {260, 30}, QStringLiteral("older note"));
    p.AddStamp(120, 180, CStamp::Tested);
}

using Edit = std::function<void(CPicture&)>;

} // namespace

Q_DECLARE_METATYPE(Edit)

class TestUndoRedo : public QObject
{
    Q_OBJECT

private slots:
    // Each kind of edit, undone and then redone, twice over (the layer keeps what lay under
    // the newest markups the first time, and draws again from the others the second).
    void undoThenRedoGivesTheSamePixels_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("cropped"); // the scene starts with a preset crop
        QTest::addColumn<int>("edits");
        for (const bool cropped : {false, true}) {
            const char* on = cropped ? "cropped" : "whole";
            QTest::addRow("%s: highlighter stroke", on) << Edit([](CPicture& p) {
                Line(p, tool::Highlighter, {{10, 10}, {300, 280}, {390, 20}});
            }) << cropped << 1;
            QTest::addRow("%s: pen stroke", on) << Edit([](CPicture& p) {
                Line(p, tool::Pen, {{30, 250}, {350, 100}});
            }) << cropped << 1;
            QTest::addRow("%s: box", on) << Edit([](CPicture& p) {
                Drag(p, tool::Box, {100, 20}, {330, 280});
            }) << cropped << 1;
            QTest::addRow("%s: box never dragged", on) << Edit([](CPicture& p) {
                Drag(p, tool::Box, {100, 20}, {100, 20});
            }) << cropped << 1;
            QTest::addRow("%s: note typed", on) << Edit([](CPicture& p) {
                Note(p, {110, 120}, QStringLiteral("typed over the box"));
            }) << cropped << 1;
            QTest::addRow("%s: note typed, grown and moved up at the bottom", on)
                << Edit([](CPicture& p) {
                       CNote* note = Note(p, {150, 260}, QStringLiteral("low"));
                       Retype(p, note, QStringLiteral("low\nand\ngrown"), 90);
                   })
                << cropped << 1;
            QTest::addRow("%s: stamp", on)
                << Edit([](CPicture& p) { p.AddStamp(200, 150, CStamp::Approved); }) << cropped
                << 1;
            QTest::addRow("%s: crop dragged", on) << Edit([](CPicture& p) {
                Drag(p, tool::Crop, {300, 250}, {60, 40});
            }) << cropped << 1;
            QTest::addRow("%s: crop dragged with markups after it", on) << Edit([](CPicture& p) {
                Drag(p, tool::Crop, {30, 20}, {330, 260});
                Line(p, tool::Pen, {{0, 0}, {400, 300}});
            }) << cropped << 2;
        }
        // A click with the crop tool uncrops.
        QTest::newRow("cropped: crop clicked off") << Edit([](CPicture& p) {
            Drag(p, tool::Crop, {100, 100}, {100, 100});
        }) << true << 1;
    }
    void undoThenRedoGivesTheSamePixels()
    {
        QFETCH(Edit, edit);
        QFETCH(bool, cropped);
        QFETCH(int, edits);
        auto picture = MakePicture(400, 300, 0xFF336699);
        if (cropped) {
            SetCrop(*picture, {40, 30}, {360, 270});
        }
        Scene(*picture);
        CMarkupLayer layer;
        layer.Update(*picture, kExtent);
        const QImage before = Flat(*picture);
        const size_t markups = picture->m_markups.size();

        edit(*picture);
        layer.Update(*picture, kExtent);
        const QImage after = Flat(*picture);
        QVERIFY(after != before || picture->m_markups.size() != markups); // an unseen box

        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < edits; ++i) {
                picture->Undo();
            }
            QCOMPARE(picture->m_markups.size(), markups);
            QCOMPARE(picture->IsCropActive(), cropped);
            QVERIFY(picture->CanRedo());
            QVERIFY2(Flat(*picture) == before, "undone");
            QVERIFY2(layer.Update(*picture, kExtent) == FullLayer(*picture), "layer undone");
            while (picture->CanRedo()) {
                picture->Redo();
            }
            QVERIFY2(Flat(*picture) == after, "redone");
            QVERIFY2(layer.Update(*picture, kExtent) == FullLayer(*picture), "layer redone");
        }
        QVERIFY(picture->Redo().isEmpty()); // nothing more to redo
    }

    // Markups and crops come back out in the order they were made, and go back in reverse.
    void cropsAndMarkupsUndoInTheOrderMade()
    {
        auto picture = MakePicture(400, 300);
        Drag(*picture, tool::Box, {10, 10}, {100, 100});
        Drag(*picture, tool::Crop, {0, 0}, {200, 150});
        picture->AddStamp(50, 50, CStamp::Rejected);
        Drag(*picture, tool::Crop, {20, 20}, {300, 250});
        const QRect second(20, 20, 280, 230);

        QVERIFY(!picture->Undo().isEmpty());
        QCOMPARE(picture->m_pCropper->GetRect(), QRect(0, 0, 200, 150));
        QCOMPARE(picture->m_markups.size(), size_t(2));
        const QRect stamp = picture->m_markups.back()->Bounds();
        QCOMPARE(picture->Undo(), stamp); // only where the stamp lay
        QCOMPARE(picture->m_pCropper->GetRect(), QRect(0, 0, 200, 150));
        picture->Undo();
        QVERIFY(!picture->IsCropActive()); // the capture left it uncropped
        picture->Undo();
        QVERIFY(picture->m_markups.empty());
        QVERIFY(picture->Undo().isEmpty()); // nothing left
        QVERIFY(!picture->IsCropActive());

        picture->Redo();
        picture->Redo();
        QCOMPARE(picture->m_markups.size(), size_t(1));
        QVERIFY(picture->IsCropActive());
        picture->Redo();
        QCOMPARE(picture->m_markups.size(), size_t(2));
        QCOMPARE(picture->m_pCropper->GetRect(), QRect(0, 0, 200, 150));
        picture->Redo();
        QCOMPARE(picture->m_pCropper->GetRect(), second);
        QVERIFY(!picture->CanRedo());
    }

    // An older note emptied and so deleted: the crop made after it stays after the same
    // markups, and Undo still takes back the markups drawn after the crop first.
    void aDeletedOlderMarkupKeepsTheCropsInPlace()
    {
        auto picture = MakePicture(400, 300);
        CNote* older = Note(*picture, {10, 10}, QStringLiteral("older"));
        Drag(*picture, tool::Box, {100, 100}, {150, 150});
        Drag(*picture, tool::Crop, {0, 0}, {300, 200});
        Line(*picture, tool::Pen, {{5, 5}, {250, 150}});
        picture->DeleteMarkup(older);
        QCOMPARE(picture->m_markups.size(), size_t(2));
        picture->Undo();
        QCOMPARE(picture->m_markups.size(), size_t(1)); // the line
        QVERIFY(picture->IsCropActive());
        picture->Undo();
        QVERIFY(!picture->IsCropActive()); // then the crop
        QCOMPARE(picture->m_markups.size(), size_t(1));
        picture->Undo();
        QVERIFY(picture->m_markups.empty()); // then the box
    }

    // Undo while a crop is dragged: the drag so far is the edit taken back.
    void undoWhileCroppingTakesBackTheDrag()
    {
        auto picture = MakePicture(400, 300);
        SetCrop(*picture, {10, 10}, {100, 100});
        picture->m_nTool = tool::Crop;
        picture->BeginStroke(50, 50);
        picture->ContinueStroke(Qt::NoModifier, 300, 200);
        picture->Undo();
        QVERIFY(!picture->m_bDrawing);
        QCOMPARE(picture->m_pCropper->GetRect(), QRect(10, 10, 90, 90));
        QVERIFY(!picture->ContinueStroke(Qt::NoModifier, 310, 210));
        picture->Redo();
        QCOMPARE(picture->m_pCropper->GetRect(), QRect(50, 50, 250, 150));
    }

    // After an undo, a new edit leaves nothing to redo; what is no edit keeps the redo.
    void aNewEditClearsRedo_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("redoKept");
        QTest::newRow("highlighter stroke") << Edit([](CPicture& p) {
            Line(p, tool::Highlighter, {{1, 1}, {9, 9}});
        }) << false;
        QTest::newRow("box pressed") << Edit([](CPicture& p) {
            Drag(p, tool::Box, {5, 5}, {5, 5});
        }) << false;
        QTest::newRow("stamp") << Edit([](CPicture& p) {
            p.m_nTool = tool::StampApproved;
            p.BeginStroke(200, 200);
            p.EndStroke();
        }) << false;
        QTest::newRow("new note") << Edit([](CPicture& p) { p.NoteAt(300, 250); }) << false;
        QTest::newRow("crop dragged") << Edit([](CPicture& p) {
            Drag(p, tool::Crop, {5, 5}, {90, 90});
        }) << false;
        QTest::newRow("older note emptied and deleted")
            << Edit([](CPicture& p) { p.DeleteMarkup(p.m_markups.front().get()); }) << false;
        QTest::newRow("older note opened") << Edit([](CPicture& p) { p.NoteAt(20, 20); }) << true;
        QTest::newRow("crop clicked on the uncropped picture") << Edit([](CPicture& p) {
            Drag(p, tool::Crop, {5, 5}, {5, 5});
        }) << true;
        QTest::newRow("crop dragged onto its start line") << Edit([](CPicture& p) {
            Drag(p, tool::Crop, {5, 5}, {90, 5});
        }) << true;
        QTest::newRow("tool changed") << Edit([](CPicture& p) { p.m_nTool = tool::Box; }) << true;
    }
    void aNewEditClearsRedo()
    {
        QFETCH(Edit, edit);
        QFETCH(bool, redoKept);
        auto picture = MakePicture(400, 300);
        Note(*picture, {10, 10}, QStringLiteral("older"));
        Drag(*picture, tool::Box, {100, 100}, {150, 150});
        picture->Undo();
        QVERIFY(picture->CanRedo());
        edit(*picture);
        QCOMPARE(picture->CanRedo(), redoKept);
        if (!redoKept) {
            const size_t markups = picture->m_markups.size();
            QVERIFY(picture->Redo().isEmpty());
            QCOMPARE(picture->m_markups.size(), markups);
        }
    }
};

QTEST_MAIN(TestUndoRedo)
#include "tst_undo_redo.moc"
