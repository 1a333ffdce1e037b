/*
 * Feeds press, move and release steps into the picture model and checks its state rather than its
 * pixels. BeginStroke starts a stroke according to the current tool, ContinueStroke moves it on
 * and EndStroke closes it; the first two return whether something has to be repainted, and
 * GetInvalidRect then tells which part. The tests pin down how Shift constrains a stroke, which
 * points a line keeps, how far repaint areas reach, and how a crop or an undo changes the course
 * of a stroke.
 */
#include "editor/model/box.h"
#include "editor/model/path.h"
#include "editor/model/picture_fixture.h"
#include "editor/model/tool.h"

#include <QTest>

using namespace fixture;

class TestStrokes : public QObject
{
    Q_OBJECT

private slots:
    // Other tests lean on these defaults: those that set no tool draw with the highlighter, and
    // those that set no box colour get number 4.
    void newPictureStartsOnTheHighlighter()
    {
        CPicture picture;
        QCOMPARE(picture.m_nTool, int(tool::Highlighter));
        QCOMPARE(picture.m_nPenColour, 2);
        QCOMPARE(picture.m_nHighlightColour, 1);
        QCOMPARE(picture.m_nBoxColour, 4);
        QVERIFY(!picture.m_bDrawing);
        QVERIFY(!picture.m_pBitmap);
    }

    // The shorter side sets the length and the pointer's direction is kept. For the pointer (70,
    // 90) the offsets from the press are -30 and -10, so the corner becomes (90, 90). The rows run
    // for both tools, as box and crop must follow the same rule.
    void shiftMakesBoxAndCropSquare_data()
    {
        QTest::addColumn<int>("toolNumber");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("corner");
        for (const int t : {int(tool::Box), int(tool::Crop)}) {
            const char* name = t == tool::Box ? "box" : "crop";
            // dx 30 > dy 10: the x side is shortened to 10.
            QTest::addRow("%s right, down", name) << t << QPoint(130, 110) << QPoint(110, 110);
            // dx 10 < dy 30: the y side is shortened to 10.
            QTest::addRow("%s left, down", name) << t << QPoint(90, 130) << QPoint(90, 110);
            QTest::addRow("%s left, up", name) << t << QPoint(70, 90) << QPoint(90, 90);
            QTest::addRow("%s right, up", name) << t << QPoint(110, 60) << QPoint(110, 90);
            QTest::addRow("%s diagonal", name) << t << QPoint(80, 80) << QPoint(80, 80);
        }
    }
    void shiftMakesBoxAndCropSquare()
    {
        QFETCH(int, toolNumber);
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, corner);
        auto picture = MakePicture(400, 400);
        picture->m_nTool = toolNumber;
        picture->BeginStroke(100, 100);
        QVERIFY(picture->ContinueStroke(Qt::ShiftModifier, pointer.x(), pointer.y()));
        // The last pointer position is kept as it came, not as the squared corner.
        QCOMPARE(picture->m_ptLast, pointer);
        if (toolNumber == tool::Box) {
            QCOMPARE(picture->m_pCurBox->m_ptEnd, corner);
            QVERIFY(picture->m_pCurBox->m_bVisible);
        } else {
            QCOMPARE(picture->m_pCropper->m_ptEnd, corner);
            QVERIFY(picture->m_pCropper->m_bActive);
        }
        // Without Shift the corner follows the pointer again.
        picture->ContinueStroke(Qt::NoModifier, pointer.x(), pointer.y());
        const QPoint end =
            toolNumber == tool::Box ? picture->m_pCurBox->m_ptEnd : picture->m_pCropper->m_ptEnd;
        QCOMPARE(end, pointer);
    }

    // The axis is chosen once per stroke, at the first move with Shift, and later moves with Shift
    // reuse it even after free ones. Lock 2 keeps y and lock 1 keeps x.
    void axisLockSurvivesReleasingShift()
    {
        auto picture = MakePicture(400, 400);
        picture->BeginStroke(100, 100);
        // Offsets of 30 and 5 from the press choose the horizontal axis, so y stays at the press's
        // 100.
        picture->ContinueStroke(Qt::ShiftModifier, 130, 105); // mostly sideways
        QCOMPARE(picture->m_nAxisLock, 2);
        picture->ContinueStroke(Qt::ShiftModifier, 135, 160);
        picture->ContinueStroke(Qt::NoModifier, 140, 170);    // free again
        // The line is held at the y of the latest point, 170, and not at that of the press, so it
        // goes on from where the free move left it without a jump.
        picture->ContinueStroke(Qt::ShiftModifier, 141, 260); // still horizontal
        const std::vector<QPoint> expected{{130, 100}, {135, 100}, {140, 170}, {141, 170}};
        QCOMPARE(picture->m_pCurPath->m_points, expected);
        QCOMPARE(picture->m_nAxisLock, 2);

        picture->EndStroke();
        picture->BeginStroke(10, 10); // a new stroke chooses again
        // Offsets of 2 and 30 choose the vertical axis, so x stays at the 10 of the press.
        picture->ContinueStroke(Qt::ShiftModifier, 12, 40);
        QCOMPARE(picture->m_nAxisLock, 1);
        QCOMPARE(picture->m_pCurPath->m_points.back(), QPoint(10, 40));
    }

    void lineStepRepaintsItsSegment()
    {
        auto picture = MakePicture(400, 400);
        QVERIFY(!picture->BeginStroke(100, 100));
        QVERIFY(picture->m_bDrawing);
        QVERIFY(picture->m_pCurPath->m_points.empty()); // the first move adds the first point
        QVERIFY(picture->ContinueStroke(Qt::NoModifier, 120, 90));
        // The segment spans x 100 to 120 and y 90 to 100. Ten pixels are added around it for the
        // line's thickness: 100 - 10 = 90 and 90 - 10 = 80 on the near sides. The far corner is
        // inclusive in QRect, hence 129 and 109 rather than 130 and 110.
        QCOMPARE(picture->GetInvalidRect(), QRect(QPoint(90, 80), QPoint(129, 109)));
        picture->EndStroke();
        QVERIFY(!picture->m_bDrawing);
        // After the release a move must report nothing to repaint.
        QVERIFY(!picture->ContinueStroke(Qt::NoModifier, 200, 200));
    }

    // Moves folded into one by the window system: the line still runs from the press.
    void oneMoveLineStartsAtThePress_data()
    {
        QTest::addColumn<QList<QPoint>>("moves");
        QTest::addColumn<QList<QPoint>>("expected");
        QTest::newRow("one move") << QList<QPoint>{{220, 140}}
                                  << QList<QPoint>{{100, 100}, {220, 140}};
        QTest::newRow("two moves keep their points")
            << QList<QPoint>{{150, 100}, {220, 140}} << QList<QPoint>{{150, 100}, {220, 140}};
        QTest::newRow("a move onto the press point")
            << QList<QPoint>{{100, 100}} << QList<QPoint>{{100, 100}};
        QTest::newRow("a click") << QList<QPoint>{} << QList<QPoint>{};
    }

    void oneMoveLineStartsAtThePress()
    {
        QFETCH(QList<QPoint>, moves);
        QFETCH(QList<QPoint>, expected);
        auto picture = MakePicture(400, 400);
        picture->BeginStroke(100, 100);
        for (const QPoint& p : moves) {
            picture->ContinueStroke(Qt::NoModifier, p.x(), p.y());
        }
        // Taken while the stroke is open and read after EndStroke, so the picture has to keep the
        // finished path alive.
        CPath* line = picture->m_pCurPath;
        picture->EndStroke();
        QCOMPARE(line->m_points, std::vector<QPoint>(expected.begin(), expected.end()));
        // Only the row with an added press point gets here: the repaint area must cover the line
        // from the press on, not just its end.
        if (moves.size() == 1 && expected.size() == 2) {
            QVERIFY(picture->GetInvalidRect().contains(QRect(QPoint(100, 100), QPoint(220, 140))));
        }
    }

    // The area takes in ten pixels around each pointer position and never shrinks during the drag,
    // so edges drawn for a larger box are wiped when the box gets smaller.
    void boxDirtyRectangleOnlyGrows()
    {
        auto picture = MakePicture(400, 400);
        picture->m_nTool = tool::Box;
        QVERIFY(!picture->BeginStroke(100, 100));
        QCOMPARE(picture->m_rcDirty, QRect(100, 100, 1, 1));
        picture->ContinueStroke(Qt::NoModifier, 200, 150);
        QCOMPARE(picture->m_rcDirty, QRect(QPoint(100, 100), QPoint(209, 159)));
        picture->ContinueStroke(Qt::NoModifier, 150, 120); // inside: unchanged
        QCOMPARE(picture->m_rcDirty, QRect(QPoint(100, 100), QPoint(209, 159)));
        // Around (50, 300) the reach is 40 to 59 and 290 to 309. Joined with the old area this
        // moves the left side to 40 and the bottom to 309, while top and right stay.
        picture->ContinueStroke(Qt::NoModifier, 50, 300);
        QCOMPARE(picture->m_rcDirty, QRect(QPoint(40, 100), QPoint(209, 309)));
    }

    void cropStrokeRepaintsEverythingFirst()
    {
        auto picture = MakePicture(400, 300);
        SetCrop(*picture, {10, 10}, {100, 100});
        picture->m_nTool = tool::Crop;
        // Unlike the other tools, a press with the crop tool asks for a repaint at once, because
        // the old crop's shading has to vanish from the whole image.
        QVERIFY(picture->BeginStroke(50, 60));
        QVERIFY(!picture->IsCropActive()); // a click alone removes the crop
        QCOMPARE(picture->GetInvalidRect(), QRect(0, 0, 400, 300));
        QVERIFY(picture->ContinueStroke(Qt::NoModifier, 250, 160));
        // The whole-image repaint is not carried over: the move needs only the area from the press
        // to ten pixels past the pointer.
        QCOMPARE(picture->GetInvalidRect(), QRect(QPoint(50, 60), QPoint(259, 169)));
        picture->EndStroke();
        QVERIFY(picture->IsCropActive());
        QCOMPARE(picture->m_pCropper->GetRect(), QRect(50, 60, 200, 100));
        // The arguments are taken off the position: 50 - 50 = 0 and 60 - 10 = 50. The size is
        // unchanged.
        QCOMPARE(picture->m_pCropper->GetNormalRect(50, 10), QRect(0, 50, 200, 100));
    }

    void cropDraggedBackOntoItsStartLineIsDropped()
    {
        auto picture = MakePicture(400, 300);
        picture->m_nTool = tool::Crop;
        picture->BeginStroke(50, 60);
        picture->ContinueStroke(Qt::NoModifier, 250, 160);
        // The pointer is back at the height of the press, so the crop is 200 wide and 0 high. It
        // stays active while the drag can still open it again, and is dropped only at the release.
        picture->ContinueStroke(Qt::NoModifier, 250, 60);
        QVERIFY(picture->IsCropActive());
        picture->EndStroke();
        QVERIFY(!picture->IsCropActive());
    }

    void strokesInsideACropRepaintOnlyTheCrop()
    {
        auto picture = MakePicture(400, 300);
        SetCrop(*picture, {100, 100}, {200, 200});
        picture->BeginStroke(90, 90);
        picture->ContinueStroke(Qt::NoModifier, 150, 150);
        // With its margin of ten the segment covers 80 to 159 both ways; cut at the crop, which
        // starts at 100, that leaves 60 x 60.
        QCOMPARE(picture->GetInvalidRect(), QRect(100, 100, 60, 60));
        // This segment still crosses the crop. It only brings the line outside, so that the next
        // one, from (20, 20) to (30, 30), has no part in it.
        picture->ContinueStroke(Qt::NoModifier, 20, 20);
        picture->ContinueStroke(Qt::NoModifier, 30, 30); // wholly outside
        QVERIFY(picture->GetInvalidRect().isEmpty());
    }

    void undoWhileDraggingEndsTheStroke()
    {
        auto picture = MakePicture(400, 300);
        picture->m_nTool = tool::Box;
        picture->BeginStroke(10, 10);
        picture->ContinueStroke(Qt::NoModifier, 50, 50);
        QVERIFY(picture->DeleteNewestMarkup());
        // The box being dragged is the markup just deleted, so the pointer to it must be cleared
        // and the stroke ended, or the next move would use a box that is gone.
        QCOMPARE(picture->m_pCurBox, nullptr);
        QVERIFY(!picture->m_bDrawing);
        QVERIFY(!picture->ContinueStroke(Qt::NoModifier, 60, 60));
        // The box was the only markup, so a second undo finds nothing and reports false.
        QVERIFY(!picture->DeleteNewestMarkup());
    }

    // A note isn't dragged out like a line or box, and numbers that match no tool must be ignored
    // as well. No stroke may start and no markup may be left behind.
    void otherToolsBeginNoStroke_data()
    {
        QTest::addColumn<int>("toolNumber");
        QTest::newRow("note") << int(tool::Note);
        QTest::newRow("unknown") << 12;
        QTest::newRow("negative") << -1;
    }
    void otherToolsBeginNoStroke()
    {
        QFETCH(int, toolNumber);
        auto picture = MakePicture(100, 100);
        picture->m_nTool = toolNumber;
        QVERIFY(!picture->BeginStroke(10, 10));
        QVERIFY(!picture->m_bDrawing);
        QVERIFY(picture->m_markups.empty());
        QVERIFY(!picture->ContinueStroke(Qt::NoModifier, 20, 20));
    }
};

// Provides main() for this test program; the moc include below is needed for the Q_OBJECT class
// declared above.
QTEST_MAIN(TestStrokes)
#include "tst_strokes.moc"
