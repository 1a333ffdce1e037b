/*
 * Drives CDrawingWnd with synthetic mouse, wheel and key events and checks two things: what the
 * events leave in the picture (its tool, crop and markups) and what reaches the screen. A Canvas
 * fixture ties together an image source, the canvas window and the picture captured from it; a
 * test picks a tool, presses, moves and releases, then reads the picture's fields directly. The
 * painting tests compare the shown canvas with a fresh render after each step, because the canvas
 * repaints only the part that changed. Slots ending in _data supply rows for the slot of the same
 * name. Every test builds its own objects, so no state passes from one to the next.
 */
#include "editor/canvas_driver.h"
#include "editor/drawing_wnd.h"
#include "editor/model/box.h"
#include "editor/model/note.h"
#include "editor/model/path.h"
#include "editor/model/picture.h"
#include "editor/model/tool.h"
#include "editor/note_edit.h"
#include "editor/shaded_image_pass.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>
#include <functional>
#include <vector>

namespace {

using CanvasStep = std::function<void(Canvas&)>;

// Draws one markup with the given tool: press on the first point, move through the list, release
// on the last. The list must not be empty, as front() and back() are read unchecked. For a
// one-shot tool such as crop, the release also puts the canvas back on the last drawing tool.
void Stroke(Canvas& c, int toolNumber, std::vector<QPoint> points)
{
    c.wnd.SetTool(toolNumber);
    Press(&c.wnd, points.front());
    // The first point gets a move too, although the press was already there. A freehand line of
    // several moves starts at its first move and not at the press, so without this the line would
    // begin at the second point.
    for (const QPoint& p : points) {
        Move(&c.wnd, p);
    }
    Release(&c.wnd, points.back());
}

// Lines, boxes, notes and stamps over the view, overlapping.
void Scribble(Canvas& c)
{
    // The points shift with i, so the shapes cross each other in new places. For i = 5 the
    // highlighter goes (270,30), (200,250), (280,60), the box spans (240,140) to (350,245) and the
    // pen runs from (10,100) to (390,170). Six rounds leave 18 markups; the note and the stamp
    // below make 20, with the stamp the newest.
    for (int i = 0; i < 6; ++i) {
        Stroke(c, tool::Highlighter, {{20 + 50 * i, 30}, {200, 200 + 10 * i}, {380 - 20 * i, 60}});
        Stroke(c, tool::Box, {{40 + 40 * i, 40 + 20 * i}, {150 + 40 * i, 120 + 25 * i}});
        Stroke(c, tool::Pen, {{10, 250 - 30 * i}, {390, 20 + 30 * i}});
    }
    // The note is closed with Escape before the stamp is placed, since its text stays in the edit
    // and reaches the markup only on closing.
    c.wnd.SetTool(tool::Note);
    Click(&c.wnd, {120, 100});
    QTest::keyClicks(c.wnd.NoteEdit(), QStringLiteral("a note over the lines"));
    QTest::keyClick(c.wnd.NoteEdit(), Qt::Key_Escape);
    c.wnd.SetTool(tool::StampApproved);
    Click(&c.wnd, {250, 150});
}

// Drags with the right button so that the view scrolls by the given amount. The pointer goes the
// opposite way: by (13,7) moves it from (200,150) to (187,143), and the scroll position grows by
// 13 and 7 unless a limit stops it.
void Pan(Canvas& c, QPoint by)
{
    Press(&c.wnd, {200, 150}, Qt::RightButton);
    Move(&c.wnd, QPoint(200, 150) - by, Qt::NoModifier, Qt::RightButton);
    Release(&c.wnd, QPoint(200, 150) - by, Qt::RightButton);
}

} // namespace

// Lets the test table carry a list of steps as a column type. The macro specialises a Qt template
// and has to stand at global scope, hence after the unnamed namespace has closed.
Q_DECLARE_METATYPE(std::vector<CanvasStep>)

class TestDrawingWnd : public QObject
{
    Q_OBJECT

private slots:
    // The fixture has already captured once, with type 3 and cropping on, which is what the first
    // checks read. The second capture returns a new picture that the canvas refers to from then
    // on, and it starts on the box tool chosen for the first one.
    void captureFillsANewPictureOnTheLastDrawingTool()
    {
        Canvas c({300, 200}, {400, 300});
        QCOMPARE(c.source.m_nCalls, 1);
        QCOMPARE(c.source.m_nLastType, 3);
        QVERIFY(c.source.m_bLastCrop);
        QCOMPARE(c.wnd.GetPicture(), c.owned.get());
        QCOMPARE(c.Picture().m_nTool, int(tool::Highlighter));
        c.wnd.SetTool(tool::Box);
        auto second = c.wnd.CapturePicture(1, false);
        QCOMPARE(c.wnd.GetPicture(), second.get());
        QCOMPARE(second->m_nTool, int(tool::Box));
    }

    void shiftDragsASquareBox_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("corner");
        QTest::newRow("dx 30 > dy 10") << QPoint(130, 110) << QPoint(110, 110);
        QTest::newRow("dx 10 < dy 30") << QPoint(90, 130) << QPoint(90, 110);
    }
    // With Shift held, the smaller of the two distances from the press becomes the side, and each
    // axis keeps its own direction. From (100,100) to (90,130) the distances are 10 left and 30
    // down, so the corner lands 10 left and 10 down, on (90,110).
    void shiftDragsASquareBox()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, corner);
        Canvas c({400, 300}, {400, 300});
        c.wnd.SetTool(tool::Box);
        Press(&c.wnd, {100, 100});
        Move(&c.wnd, pointer, Qt::ShiftModifier);
        // Released without Shift at the place of the last move: the corner must stay where the
        // Shift move put it and not jump to the pointer.
        Release(&c.wnd, pointer);
        auto* box = dynamic_cast<CBox*>(c.Picture().m_markups.back().get());
        QVERIFY(box);
        QCOMPARE(box->m_ptStart, QPoint(100, 100));
        QCOMPARE(box->m_ptEnd, corner);
        QCOMPARE(c.Picture().m_nTool, int(tool::Box)); // box is a drawing tool: it stays
    }

    // The first Shift move picks the axis and the stroke keeps it. (140,110) is 40 across and 10
    // down, so the line runs level at y = 100, and (150,200) becomes (150,100) although it is
    // further down than across. Without Shift (160,210) is taken as it is. When Shift returns, the
    // axis is still level but the height is now that of the last point, so (170,250) becomes
    // (170,210).
    void highlighterAxisLockSurvivesReleasingShift()
    {
        Canvas c({400, 300}, {400, 300});
        Press(&c.wnd, {100, 100});
        Move(&c.wnd, {140, 110}, Qt::ShiftModifier);
        Move(&c.wnd, {150, 200}, Qt::ShiftModifier);
        Move(&c.wnd, {160, 210});
        Move(&c.wnd, {170, 250}, Qt::ShiftModifier);
        Release(&c.wnd, {170, 250});
        auto* line = dynamic_cast<CPath*>(c.Picture().m_markups.back().get());
        QVERIFY(line);
        const std::vector<QPoint> expected{{140, 100}, {150, 100}, {160, 210}, {170, 210}};
        QCOMPARE(line->m_points, expected);
    }

    void shiftLetGoMidStrokeRepaintsTheNewSegment()
    {
        // The straight part ends at (300, 100), far from both the Shift anchor and the
        // pointer of the next move; the segment from there must reach the screen.
        Canvas c({600, 450}, {400, 300});
        // The comparison needs a window that is really on the screen. The new segment runs from
        // (300,100) to (150,200); a repaint covering only the anchor (100,100) and the pointer
        // would stop at x = 150 and leave the rest of it unpainted.
        QVERIFY(c.exposed);
        Press(&c.wnd, {100, 100});
        Move(&c.wnd, {300, 110}, Qt::ShiftModifier);
        Move(&c.wnd, {150, 200});
        QVERIFY(MatchesRender(c));
        Release(&c.wnd, {150, 200});
    }

    // Points are clamped to the picture's pixels and not to the canvas, which is larger here. In a
    // 200 x 100 picture (350,250) becomes the last pixel (199,99), and (-20,-5) becomes (0,0).
    void strokeStaysOnThePicture()
    {
        Canvas c({200, 100}, {400, 300});
        Press(&c.wnd, {50, 50});
        Move(&c.wnd, {350, 250});
        Move(&c.wnd, {-20, -5});
        Release(&c.wnd, {-20, -5});
        auto* line = dynamic_cast<CPath*>(c.Picture().m_markups.back().get());
        const std::vector<QPoint> expected{{199, 99}, {0, 0}};
        QCOMPARE(line->m_points, expected);
    }

    // A quick drag whose moves the window system folded into the release still draws up to
    // the release point.
    void releaseElsewhereEndsTheStrokeThere()
    {
        Canvas c({400, 300}, {400, 300});
        Press(&c.wnd, {50, 50});
        Release(&c.wnd, {300, 120});
        auto* line = dynamic_cast<CPath*>(c.Picture().m_markups.back().get());
        QVERIFY(line);
        // The line has only one point after the press, so the press itself is kept as its start.
        // Lines with two or more moves start at their first move instead, as in
        // strokeStaysOnThePicture.
        const std::vector<QPoint> expected{{50, 50}, {300, 120}};
        QCOMPARE(line->m_points, expected);
        QVERIFY(MatchesRender(c));
    }

    // A tool change in mid-drag must finish the stroke at once. The button is still down
    // afterwards, so the later move and release arrive as in a normal drag and must neither
    // lengthen the line nor start a box.
    void changingToolsEndsTheStroke()
    {
        Canvas c({400, 300}, {400, 300});
        Press(&c.wnd, {100, 100});
        Move(&c.wnd, {120, 110});
        Wheel(&c.wnd, -120); // highlighter -> box while the button is down
        QCOMPARE(c.Picture().m_nTool, int(tool::Box));
        QVERIFY(!c.Picture().m_bDrawing);
        Move(&c.wnd, {200, 200});
        Release(&c.wnd, {200, 200});
        QCOMPARE(c.Picture().m_markups.size(), size_t(1));
        // The ended line keeps what was drawn before the wheel turned (from the press to the
        // one move), and nothing after.
        const std::vector<QPoint> drawn{{100, 100}, {120, 110}};
        QCOMPARE(static_cast<CPath*>(c.Picture().m_markups[0].get())->m_points, drawn);
    }

    void pressesBesideASmallPictureDoNothing_data()
    {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<bool>("draws");
        QTest::newRow("right of it") << QPoint(250, 50) << false;
        QTest::newRow("below it") << QPoint(50, 150) << false;
        // The picture's last pixel is (199,99), yet a press one pixel beyond it on both axes still
        // counts as on the picture.
        QTest::newRow("on its far corner") << QPoint(200, 100) << true;
        QTest::newRow("inside") << QPoint(10, 10) << true;
    }
    void pressesBesideASmallPictureDoNothing()
    {
        QFETCH(QPoint, press);
        QFETCH(bool, draws);
        Canvas c({200, 100}, {400, 300});
        c.wnd.SetTool(tool::Box);
        Press(&c.wnd, press);
        // Checked before the release, because the release ends the stroke and m_bDrawing would be
        // false in every row.
        QCOMPARE(c.Picture().m_markups.size(), size_t(draws ? 1 : 0));
        QCOMPARE(c.Picture().m_bDrawing, draws);
        Release(&c.wnd, press);
    }

    void cropAndStampsAreOneShotTools_data()
    {
        QTest::addColumn<int>("oneShot");
        QTest::newRow("crop") << int(tool::Crop);
        QTest::newRow("approved stamp") << int(tool::StampApproved);
        QTest::newRow("tested stamp") << int(tool::StampTested);
    }
    // Crop and stamps work for one press and release, then the canvas returns to the last drawing
    // tool. Choosing them must therefore leave LastDrawTool() alone, or there would be nothing to
    // go back to.
    void cropAndStampsAreOneShotTools()
    {
        QFETCH(int, oneShot);
        Canvas c({400, 300}, {400, 300}, QRect(10, 10, 100, 100));
        c.wnd.SetTool(tool::Box);
        c.wnd.SetTool(oneShot);
        QCOMPARE(c.wnd.LastDrawTool(), int(tool::Box));
        // Created after both SetTool calls, so the one signal it counts is the return to the box
        // tool.
        QSignalSpy changed(&c.wnd, &CDrawingWnd::ToolChanged);
        Press(&c.wnd, {200, 200});
        Release(&c.wnd, {200, 200});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(c.Picture().m_nTool, int(tool::Box));
        if (oneShot == tool::Crop) {
            QVERIFY(!c.Picture().IsCropActive()); // a click alone shows the whole picture
            QVERIFY(c.Picture().m_markups.empty());
        } else {
            QCOMPARE(c.Picture().m_markups.size(), size_t(1));
        }
    }

    void wheelCyclesTheTools_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("to");
        QTest::newRow("towards the user on the highlighter") << 1 << -120 << 2;
        QTest::newRow("away on the highlighter") << 1 << 120 << 3;
        QTest::newRow("towards the user on crop wraps") << 3 << -120 << 1;
        // A current tool that is not in the cycle counts as its first entry. With the cycle 1, 2,
        // 7, 3, a step forward from 0 gives 2, and a step back from 6 wraps round to 3.
        QTest::newRow("towards the user from outside the cycle") << 0 << -120 << 2;
        QTest::newRow("away from outside the cycle") << 6 << 120 << 3;
    }
    // A negative delta steps forward through the cycle and a positive one steps back, wrapping at
    // both ends. Removing a tool from the cycle only keeps the wheel from reaching it: SetTool can
    // still choose it, as the rows that start from 0 and 6 do.
    void wheelCyclesTheTools()
    {
        QFETCH(int, from);
        QFETCH(int, delta);
        QFETCH(int, to);
        Canvas c({400, 300}, {400, 300});
        for (const int t : {0, 6, 4, 5}) {
            c.wnd.RemoveFromToolCycle(t);
        }
        QCOMPARE(c.wnd.ToolCycle(), (std::vector<int>{1, 2, 7, 3}));
        c.wnd.SetTool(from);
        QSignalSpy changed(&c.wnd, &CDrawingWnd::ToolChanged);
        Wheel(&c.wnd, delta);
        QCOMPARE(c.Picture().m_nTool, to);
        QCOMPARE(changed.count(), 1);
    }

    // Deltas add up until they make 120, one notch, and the remainder is kept. Eight times -15 is
    // -120 and gives a step, while seven times gives -105 and none. -180 gives one step and leaves
    // -60, which the next -60 completes; -60 and 60 cancel out.
    void wheelStepsByWholeNotches_data()
    {
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<int>("steps"); // through the cycle; negative: backwards
        QTest::newRow("one notch towards the user") << QList<int>{-120} << 1;
        QTest::newRow("a touchpad's eight parts of a notch") << QList<int>(8, -15) << 1;
        QTest::newRow("seven parts are not yet a notch") << QList<int>(7, -15) << 0;
        QTest::newRow("two notches at once") << QList<int>{-240} << 2;
        QTest::newRow("a notch and a half, then another half") << QList<int>{-180, -60} << 2;
        QTest::newRow("half a notch each way") << QList<int>{-60, 60, -60, 60} << 0;
        QTest::newRow("away, in three parts") << QList<int>{40, 40, 40} << -1;
    }
    void wheelStepsByWholeNotches()
    {
        QFETCH(QList<int>, deltas);
        QFETCH(int, steps);
        Canvas c({400, 300}, {400, 300});
        const std::vector<int>& cycle = c.wnd.ToolCycle();
        const int n = int(cycle.size());
        QCOMPARE(cycle[1], int(tool::Highlighter));
        QSignalSpy changed(&c.wnd, &CDrawingWnd::ToolChanged);
        for (const int delta : deltas) {
            Wheel(&c.wnd, delta);
        }
        // The start is index 1, the highlighter. Adding n before the remainder keeps the index
        // from going negative for backward steps, since % keeps the sign in C++.
        QCOMPARE(c.Picture().m_nTool, cycle[size_t((1 + steps + n) % n)]);
        // There is one signal for each step, so a single event of -240 has to give two.
        QCOMPARE(changed.count(), std::abs(steps));

        // What is left of one touchpad gesture does not carry into the next one.
        Wheel(&c.wnd, -100, Qt::ScrollBegin);
        // After the row of seven parts -105 is left over, and a further -100 would complete a
        // notch if it were added. A wheel event that begins a gesture drops the remainder first,
        // and -100 alone is too little for a step.
        QCOMPARE(changed.count(), std::abs(steps));
    }

    // A source with a null image still yields a picture, but one without a bitmap. The canvas has
    // to test for that before it changes tools or starts a markup, so both the wheel and the press
    // leave the picture as it was.
    void wheelWithoutAnImageDoesNothing()
    {
        CImagePictureSource failing{QImage()};
        CDrawingWnd wnd(&failing);
        wnd.resize(100, 100);
        auto picture = wnd.CapturePicture(2, true);
        QVERIFY(!picture->m_pBitmap);
        QSignalSpy changed(&wnd, &CDrawingWnd::ToolChanged);
        Wheel(&wnd, 120);
        QCOMPARE(picture->m_nTool, int(tool::Highlighter));
        QCOMPARE(changed.count(), 0);
        Press(&wnd, {10, 10});
        QVERIFY(picture->m_markups.empty());
    }

    // The canvas is 400 x 300 and a bar is 15 px thick, so each visible bar takes room from the
    // other direction. With both bars shown the room is 385 x 285 and the page steps are one more,
    // 386 and 286; a bar on its own has the full 400 or 300.
    void scrollBarsFollowTheSizes_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("vertical");   // null: hidden
        QTest::addColumn<QRect>("horizontal"); // null: hidden
        QTest::addColumn<int>("vPage");
        QTest::addColumn<int>("hPage");
        QTest::newRow("smaller than the canvas") << QSize(300, 200) << QRect() << QRect() << 0 << 0;
        // 330 is more than 300, so the vertical bar appears and leaves 385 px of width. A picture
        // 384 px wide still fits in that, and no horizontal bar is needed.
        QTest::newRow("30 px taller, 16 px narrower")
            << QSize(384, 330) << QRect(385, 0, 15, 300) << QRect() << 300 << 0;
        // One pixel wider than the row above: a picture that exactly fills the 385 px left beside
        // the vertical bar already brings up the horizontal one, which in turn shortens the
        // vertical bar to 285 px.
        QTest::newRow("15 px narrower: the vertical bar needs the other")
            << QSize(385, 330) << QRect(385, 0, 15, 285) << QRect(0, 285, 385, 15) << 286 << 386;
        QTest::newRow("only wider")
            << QSize(800, 200) << QRect() << QRect(0, 285, 400, 15) << 0 << 400;
        QTest::newRow("both") << QSize(800, 600) << QRect(385, 0, 15, 285) << QRect(0, 285, 385, 15)
                              << 286 << 386;
    }
    void scrollBarsFollowTheSizes()
    {
        QFETCH(QSize, picture);
        QFETCH(QRect, vertical);
        QFETCH(QRect, horizontal);
        QFETCH(int, vPage);
        QFETCH(int, hPage);
        Canvas c(picture, {400, 300});
        QScrollBar* v = c.wnd.VerticalScrollBar();
        QScrollBar* h = c.wnd.HorizontalScrollBar();
        QVERIFY(v && h);
        QCOMPARE(v->isVisible(), !vertical.isNull());
        QCOMPARE(h->isVisible(), !horizontal.isNull());
        if (!vertical.isNull()) {
            QCOMPARE(v->geometry(), vertical);
            QCOMPARE(v->pageStep(), vPage);
            // For the 600 px high picture with both bars this is 600 - 286 + 1 = 315, and for the
            // 330 px one with a single bar 330 - 300 + 1 = 31.
            QCOMPARE(v->maximum(), picture.height() - vPage + 1);
        }
        if (!horizontal.isNull()) {
            QCOMPARE(h->geometry(), horizontal);
            QCOMPARE(h->pageStep(), hPage);
            QCOMPARE(h->maximum(), picture.width() - hPage + 1);
        }
    }

    // A line is 10 px and a page 286 px, and the results stay within the range of the bar. The
    // second page would reach 572 but stops at 315, and the second line back from 0 stays at 0.
    void scrollingByLineAndPage()
    {
        Canvas c({800, 600}, {400, 300});
        QScrollBar* v = c.wnd.VerticalScrollBar();
        v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(c.wnd.ScrollY(), 10);
        v->triggerAction(QAbstractSlider::SliderSingleStepSub);
        v->triggerAction(QAbstractSlider::SliderSingleStepSub);
        QCOMPARE(c.wnd.ScrollY(), 0);
        v->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(c.wnd.ScrollY(), 286);
        v->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(c.wnd.ScrollY(), 600 - 286 + 1); // the limit
        c.wnd.HorizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        QCOMPARE(c.wnd.ScrollX(), 800 - 386 + 1);

        // Presses now land on the scrolled image point.
        c.wnd.SetTool(tool::Box);
        Press(&c.wnd, {10, 20});
        // Markups are kept in image coordinates: the scroll position (415,315) is added to the
        // press at (10,20), giving (425,335). The box is read through m_pCurBox while the button
        // is still down.
        QCOMPARE(c.Picture().m_pCurBox->m_ptStart, QPoint(10 + 415, 20 + 315));
        Release(&c.wnd, {10, 20});

        c.wnd.resize(500, 350); // a resize goes back to the top-left corner
        QCOMPARE(c.wnd.ScrollX(), 0);
        QCOMPARE(c.wnd.ScrollY(), 0);
    }

    // The scroll position follows the distance from the press: 200 - 150 = 50 across and 200 - 120
    // = 80 down, and the bars have to follow. The far limits 415 and 315 are the same as the bars'
    // own maxima, 800 - 386 + 1 and 600 - 286 + 1, so panning and the bars agree on the range.
    void rightButtonPansWithinItsLimits()
    {
        Canvas c({800, 600}, {400, 300});
        Press(&c.wnd, {200, 200}, Qt::RightButton);
        Move(&c.wnd, {150, 120}, Qt::NoModifier, Qt::RightButton);
        QCOMPARE(c.wnd.ScrollX(), 50);
        QCOMPARE(c.wnd.ScrollY(), 80);
        QCOMPARE(c.wnd.VerticalScrollBar()->value(), 80);
        Move(&c.wnd, {-2000, -2000}, Qt::NoModifier, Qt::RightButton);
        QCOMPARE(c.wnd.ScrollX(), 800 - 400 + 15);
        QCOMPARE(c.wnd.ScrollY(), 600 - 300 + 15);
        Move(&c.wnd, {3000, 3000}, Qt::NoModifier, Qt::RightButton);
        QCOMPARE(c.wnd.ScrollX(), 0);
        QCOMPARE(c.wnd.ScrollY(), 0);
        Release(&c.wnd, {3000, 3000}, Qt::RightButton);
        // If the release had not ended the pan, this move up and to the left would give a scroll
        // position above 0.
        Move(&c.wnd, {100, 100}, Qt::NoModifier, Qt::NoButton);
        QCOMPARE(c.wnd.ScrollX(), 0);
    }

    // A picture that fits in the canvas has nowhere to scroll to, so the right drag must leave
    // both positions at 0 and not push the picture out of its corner.
    void noPanningOverASmallPicture()
    {
        Canvas c({300, 200}, {400, 300});
        Press(&c.wnd, {200, 150}, Qt::RightButton);
        Move(&c.wnd, {100, 100}, Qt::NoModifier, Qt::RightButton);
        QCOMPARE(c.wnd.ScrollX(), 0);
        QCOMPARE(c.wnd.ScrollY(), 0);
        Release(&c.wnd, {100, 100}, Qt::RightButton);
    }

    // Follows one note through its life: opened by a click, grown by typing, closed, opened again,
    // closed by a click elsewhere, and removed once it is empty. While it is open the edit holds
    // the text and the note only follows its size; the text goes into the note on closing.
    void noteOpensGrowsAndCloses()
    {
        Canvas c({800, 600}, {800, 600});
        c.wnd.SetTool(tool::Note);
        Press(&c.wnd, {10, 20});
        Release(&c.wnd, {10, 20});
        CNoteEdit* edit = c.wnd.NoteEdit();
        QVERIFY(edit && edit->isVisible());
        QCOMPARE(edit->geometry(), QRect(10, 20, 200, 40));
        CNote* note = c.wnd.EditNote();
        QVERIFY(note);
        QCOMPARE(note->m_rcNote, QRect(10, 20, 200, 40));

        QTest::keyClicks(edit, QStringLiteral("one"));
        QCOMPARE(note->m_rcNote.height(), 40); // one line fits the smallest note
        QTest::keyClicks(edit, QStringLiteral(" two words that go on and on until the note "
                                              "needs a third line to hold them"));
        // Despite its name this is the height in pixels of a single line. The width 196 is the
        // note's 200 px less a margin of 2 px on each side. The check below therefore asks for
        // room for three lines, give or take a pixel, but not for four.
        const int lines = CNote::TextHeight(QStringLiteral("x"), 196);
        QVERIFY2(note->m_rcNote.height() >= 3 * lines - 1 && note->m_rcNote.height() < 4 * lines,
                 qPrintable(QString::number(note->m_rcNote.height())));
        QCOMPARE(edit->height(), note->m_rcNote.height());
        QCOMPARE(note->m_rcNote.width(), 200);
        QVERIFY(note->GetText().isEmpty()); // the edit shows the text while open

        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(!edit->isVisible());
        QVERIFY(note->GetText().startsWith(QStringLiteral("one two")));

        // Clicking it again opens it with its text and the caret at the end ...
        Press(&c.wnd, {50, 30});
        Release(&c.wnd, {50, 30});
        QVERIFY(edit->isVisible());
        QCOMPARE(c.wnd.EditNote(), note);
        QVERIFY(edit->toPlainText().startsWith(QStringLiteral("one two")));
        QCOMPARE(edit->textCursor().position(), edit->toPlainText().size());
        // ... and a click elsewhere only closes it.
        Press(&c.wnd, {500, 400});
        Release(&c.wnd, {500, 400});
        QVERIFY(!edit->isVisible());
        // The note tool is still selected, so the click that closed the note could also have made
        // a second one; the count shows that it did not.
        QCOMPARE(c.Picture().m_markups.size(), size_t(1));

        // Emptied and left, the note is gone.
        Press(&c.wnd, {50, 30});
        Release(&c.wnd, {50, 30});
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        // The height falls back to the smallest size as soon as the text goes. It is read before
        // Escape, because closing an empty note takes it out of the picture.
        QCOMPARE(note->m_rcNote.height(), 40);
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(c.Picture().m_markups.empty());
        QCOMPARE(c.wnd.EditNote(), nullptr);
    }

    // The edit grows with the note, so it never scrolls its first line out of sight.
    void noteEditShowsEveryLineWhileTyping_data()
    {
        QTest::addColumn<int>("lines");
        for (const int lines : {2, 3, 4, 6, 9}) {
            QTest::addRow("%d lines", lines) << lines;
        }
    }
    // Types the lines with a Return between them, so n lines take n - 1 Returns, and leaves the
    // caret at the end of the last line. The letters reach below the baseline, where an edit that
    // is too short would cut them off first.
    void noteEditShowsEveryLineWhileTyping()
    {
        QFETCH(int, lines);
        Canvas c({800, 600}, {800, 600});
        c.wnd.SetTool(tool::Note);
        Press(&c.wnd, {10, 20});
        Release(&c.wnd, {10, 20});
        CNoteEdit* edit = c.wnd.NoteEdit();
        for (int i = 0; i < lines; ++i) {
            if (i > 0) {
                QTest::keyClick(edit, Qt::Key_Return);
            }
            QTest::keyClicks(edit, QStringLiteral("jumpy gqy"));
        }
        QCOMPARE(edit->height(), c.wnd.EditNote()->m_rcNote.height());
        // A copy of the cursor: moving it to the start leaves the edit's own caret on the last
        // line, which cursorRect() without an argument relies on below.
        QTextCursor first = edit->textCursor();
        first.movePosition(QTextCursor::Start);
        // In the edit's own coordinates: its viewport starts above it (see CNoteEdit).
        const auto inEdit = [edit](QPoint p) { return edit->viewport()->mapToParent(p); };
        QCOMPARE(inEdit(edit->cursorRect(first).topLeft()).y(), 0);
        const int lastLineEnds = inEdit(edit->cursorRect().bottomLeft()).y();
        QVERIFY2(lastLineEnds < edit->height(),
                 qPrintable(QStringLiteral("last line ends at %1 in %2 px")
                                .arg(lastLineEnds)
                                .arg(edit->height())));
    }

    // A glyph that reaches left of its line's start (the hook of a "j") shows whole in the
    // edit: the edit does not cut the text at the note's 2 px margin.
    void noteEditShowsTheFirstLetterOfEveryLineWhole()
    {
        // A negative left bearing means the glyph starts left of its origin. Rounding down before
        // the sign change takes in a partly covered pixel: a bearing of -1.3 gives -2 and so an
        // overhang of 2 columns.
        const int overhang = -qFloor(QFontMetricsF(CNote::Font()).leftBearing(QLatin1Char('j')));
        if (overhang <= 0) {
            QSKIP("the note's font has no glyph reaching left of its start");
        }
        Canvas c({400, 300}, {400, 300});
        c.wnd.SetTool(tool::Note);
        Click(&c.wnd, {20, 20});
        // Taken with the note open but still empty, so that differences from the later picture
        // inside the note come from what was typed.
        const QImage empty = Shown(c.wnd);
        QTest::keyClicks(c.wnd.NoteEdit(), QStringLiteral("jjj"));
        QTest::keyClick(c.wnd.NoteEdit(), Qt::Key_Return);
        QTest::keyClicks(c.wnd.NoteEdit(), QStringLiteral("jjj"));
        const QImage typed = Shown(c.wnd);
        const QRect note = c.wnd.EditNote()->m_rcNote;
        int inked = 0; // rows where the hook shows left of the text's margin
        for (int y = note.top(); y < note.bottom(); ++y) {
            bool row = false;
            for (int x = note.left() + CNoteEdit::kSideMargin - overhang;
                 x < note.left() + CNoteEdit::kSideMargin; ++x) {
                // A pixel counts as ink if its red value fell by more than 40 from the empty note,
                // which leaves out slight differences in shade. Only the columns just left of the
                // text margin are looked at, where nothing but an overhanging glyph can leave ink.
                row = row || qRed(empty.pixel(x, y)) - qRed(typed.pixel(x, y)) > 40;
            }
            inked += row;
        }
        QVERIFY2(inked > 0, "the hooks are cut off");
    }

    // A very long note grows to the height of the picture, not past its top: the output
    // keeps its beginning.
    void longNoteKeepsItsBeginningOnThePicture()
    {
        Canvas c({400, 300}, {400, 300});
        c.wnd.SetTool(tool::Note);
        Click(&c.wnd, {10, 200});
        QString text;
        while (text.size() < 10000) {
            text += QStringLiteral("Beginning of a long note, typed on and on. ");
        }
        text.truncate(10000);
        c.wnd.NoteEdit()->insertPlainText(text);
        CNote* note = c.wnd.EditNote();
        // Opened at y = 200, the note would have only 100 px below it. It moves up as it grows and
        // stops at the top with the picture's full height, 300 px. Text that does not fit is still
        // kept whole, as the next checks show.
        QCOMPARE(note->m_rcNote, QRect(10, 0, 200, 300));
        QCOMPARE(c.wnd.NoteEdit()->geometry(), note->m_rcNote);
        c.wnd.CommitNoteEdit();
        QCOMPARE(note->GetText(), text);
        const std::unique_ptr<QImage> output = c.Picture().Flatten(false);

        // The first lines as a note of only those lines draws them.
        const int lines = 3;
        const int lineHeight = CNote::TextHeight(QStringLiteral("x"), 196);
        // A picture put together by hand instead of captured: the bitmap, the image rectangle and
        // the cropper are filled in here before it is given a note and flattened.
        CPicture shortPicture;
        shortPicture.m_pBitmap = std::make_unique<QImage>(Filled({400, 300}));
        shortPicture.m_rcImage = QRect(0, 0, 400, 300);
        shortPicture.m_pCropper = std::make_unique<CCropper>();
        CNote* first = shortPicture.NoteAt(10, 0);
        first->m_rcNote = note->m_rcNote;
        // The 120 characters have to fill at least the three lines compared below. Were they to
        // wrap into fewer, the two pictures would differ for that reason alone.
        first->SetText(text.left(120));
        const std::unique_ptr<QImage> expected = shortPicture.Flatten(false);
        QCOMPARE(output->copy(10, 0, 200, lines * lineHeight),
                 expected->copy(10, 0, 200, lines * lineHeight));
    }

    // Losing the focus closes the note just as Escape does and writes its text. The canvas is a
    // child here so that a sibling widget can take the focus within the same window.
    void noteClosesWhenTheFocusMovesAway()
    {
        QWidget window;
        CImagePictureSource source(Filled({400, 300}));
        auto* wnd = new CDrawingWnd(&source, &window);
        wnd->resize(400, 300);
        auto* other = new QWidget(&window);
        other->setFocusPolicy(Qt::StrongFocus);
        other->setGeometry(400, 0, 50, 50);
        window.resize(450, 300);
        window.show();
        window.activateWindow();
        // A widget reports the focus only while its window is active, so the test waits for that
        // before it depends on hasFocus().
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto picture = wnd->CapturePicture(3, true);
        wnd->SetTool(tool::Note);
        Press(wnd, {100, 100});
        Release(wnd, {100, 100});
        QVERIFY(wnd->NoteEdit()->hasFocus());
        QTest::keyClicks(wnd->NoteEdit(), QStringLiteral("kept"));
        other->setFocus();
        QVERIFY(!wnd->NoteEdit()->isVisible());
        QCOMPARE(static_cast<CNote*>(picture->m_markups.back().get())->GetText(),
                 QStringLiteral("kept"));
    }

    void closingTheCanvasLeavesAnOpenNoteAlone()
    {
        // The canvas only refers to its picture, which may go before or after it: going away
        // with a note open, it must not touch the picture.
        std::unique_ptr<CPicture> picture;
        {
            Canvas c({400, 300}, {400, 300});
            c.wnd.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&c.wnd));
            c.wnd.SetTool(tool::Note);
            Press(&c.wnd, {100, 100});
            Release(&c.wnd, {100, 100});
            QTest::keyClicks(c.wnd.NoteEdit(), QStringLiteral("typed"));
            // A loss of focus normally writes the text into the note. The edit must really have
            // the focus here, or the test would pass without trying the case where the canvas goes
            // away with it.
            QVERIFY(c.wnd.NoteEdit()->hasFocus());
            // Moved out of the fixture so that the picture outlives the canvas, which is destroyed
            // at the closing brace. The note's text must still be empty afterwards: the canvas did
            // not write to it on the way out.
            picture = std::move(c.owned);
        }
        QCOMPARE(picture->m_markups.size(), size_t(1));
        QVERIFY(static_cast<CNote*>(picture->m_markups[0].get())->GetText().isEmpty());
    }

    // A note can only be placed inside the crop, here (100,100) with a size of 300 x 200, and the
    // click at (50,50) lies outside it. The edit may not have been created at all by then, hence
    // the null test in the last check.
    void noteClickOutsideTheCropDoesNothing()
    {
        Canvas c({800, 600}, {800, 600}, QRect(100, 100, 300, 200));
        c.wnd.SetTool(tool::Note);
        Press(&c.wnd, {50, 50});
        Release(&c.wnd, {50, 50});
        QVERIFY(c.Picture().m_markups.empty());
        QVERIFY(!c.wnd.NoteEdit() || !c.wnd.NoteEdit()->isVisible());
    }

    void undoOfTheEditedNoteForgetsIt()
    {
        Canvas c({800, 600}, {800, 600});
        c.wnd.SetTool(tool::Note);
        Press(&c.wnd, {300, 300});
        Release(&c.wnd, {300, 300});
        QTest::keyClicks(c.wnd.NoteEdit(), QStringLiteral("typed"));
        // The note leaves the picture while its edit is still open. The canvas has to let go of it
        // here; otherwise the Escape below would write to a note that is no longer in the list, or
        // put it back.
        c.wnd.Undo();
        QCOMPARE(c.wnd.EditNote(), nullptr);
        QVERIFY(c.Picture().m_markups.empty());
        QTest::keyClick(c.wnd.NoteEdit(), Qt::Key_Escape); // the text is dropped
        QVERIFY(!c.wnd.NoteEdit()->isVisible());
        QVERIFY(c.Picture().m_markups.empty());
        c.wnd.Undo(); // nothing left: only repaints
        // Redo brings the note back with what had been typed when it went.
        c.wnd.Redo();
        QCOMPARE(c.Picture().m_markups.size(), size_t(1));
        QCOMPARE(static_cast<CNote*>(c.Picture().m_markups[0].get())->GetText(),
                 QStringLiteral("typed"));
    }

    // Opening a note and leaving it as it was is no edit; changing its text is one.
    void changedNoteTextLeavesNothingToRedo()
    {
        Canvas c({800, 600}, {800, 600});
        c.wnd.SetTool(tool::Note);
        Click(&c.wnd, {300, 300});
        QTest::keyClicks(c.wnd.NoteEdit(), QStringLiteral("first"));
        QTest::keyClick(c.wnd.NoteEdit(), Qt::Key_Escape);
        c.wnd.SetTool(tool::Box);
        Press(&c.wnd, {10, 10});
        Move(&c.wnd, {90, 90});
        Release(&c.wnd, {90, 90});
        // Undoing the box leaves something to redo, and the two visits to the note are measured
        // against that. The first closes it unchanged and keeps the redo; the second adds text and
        // discards it, so the final Redo() brings no box back and only the note remains.
        c.wnd.Undo();
        QVERIFY(c.Picture().CanRedo());
        c.wnd.SetTool(tool::Note);
        Click(&c.wnd, {310, 310});
        QTest::keyClick(c.wnd.NoteEdit(), Qt::Key_Escape);
        QVERIFY(c.Picture().CanRedo());
        Click(&c.wnd, {310, 310});
        QTest::keyClicks(c.wnd.NoteEdit(), QStringLiteral(" and more"));
        QTest::keyClick(c.wnd.NoteEdit(), Qt::Key_Escape);
        QVERIFY(!c.Picture().CanRedo());
        c.wnd.Redo();
        QCOMPARE(c.Picture().m_markups.size(), size_t(1));
    }

    // The picture covers 200 x 100 of the larger canvas. At (100,50) the pointer shows the tool's
    // cursor, and at (300,50), beside the picture, the plain arrow, as a press there draws
    // nothing.
    void toolCursorOverThePictureArrowBesideIt()
    {
        Canvas c({200, 100}, {400, 300});
        c.wnd.SetTool(tool::Box);
        Move(&c.wnd, {100, 50}, Qt::NoModifier, Qt::NoButton);
        QCOMPARE(c.wnd.cursor().shape(), c.wnd.ToolCursor().shape());
        Move(&c.wnd, {300, 50}, Qt::NoModifier, Qt::NoButton);
        QCOMPARE(c.wnd.cursor().shape(), Qt::ArrowCursor);
        if (c.wnd.ToolCursor().shape() != Qt::BitmapCursor) {
            QSKIP("cursor artwork is not built into this tree");
        }
        // By tool and colour, with the hot spot of its table.
        c.Picture().m_nBoxColour = 2;
        // The colour was set directly in the picture, so the cursor is loaded again to match it
        // before its hot spot is read.
        c.wnd.LoadToolCursor(tool::Box);
        QCOMPARE(c.wnd.ToolCursor().hotSpot(), QPoint(21, 21));
        c.wnd.SetTool(tool::Crop);
        QCOMPARE(c.wnd.ToolCursor().hotSpot(), QPoint(4, 5));
        QCOMPARE(c.wnd.LastDrawTool(), int(tool::Box));
    }

    void undoRemovesTheNewestMarkup()
    {
        Canvas c({400, 300}, {400, 300});
        c.wnd.SetTool(tool::Box);
        Press(&c.wnd, {10, 10});
        Release(&c.wnd, {10, 10}); // never moved: an invisible box, still undoable
        QCOMPARE(c.Picture().m_markups.size(), size_t(1));
        c.wnd.Undo();
        QVERIFY(c.Picture().m_markups.empty());
    }

    // The canvas composes cached markups and the stroke in progress: each markup must still
    // lie over the ones made before it, as the user drew them.
    void canvasDrawsLaterMarkupsOnTop()
    {
        // The colours carry alpha 0x64, or 100 of 255, so the result at the crossing depends on
        // the order of drawing. Blue over red over white gives (155,94,194), while red over blue
        // would give (194,94,155), far outside the tolerance of 3 per channel.
        Canvas c({400, 300}, {400, 300});
        QVERIFY(c.exposed);
        const QRgb white = 0xFFFFFFFF, red = 0x64FF0000, blue = 0x640000FF, green = 0x6400FF00;
        // Source-over for one pixel on an opaque ground, where adding 127 before the division
        // rounds to the nearest value. For red over white the green channel is (0 * 100 + 255 *
        // 155 + 127) / 255 = 155.
        const auto over = [](QRgb top, QRgb bottom) {
            const int a = qAlpha(top);
            const auto mix = [a](int t, int b) { return (t * a + b * (255 - a) + 127) / 255; };
            return qRgb(mix(qRed(top), qRed(bottom)), mix(qGreen(top), qGreen(bottom)),
                        mix(qBlue(top), qBlue(bottom)));
        };
        const auto near = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 &&
                   std::abs(qBlue(a) - qBlue(b)) <= 3;
        };
        const QPoint crossing(150, 50); // the line over the box's top edge
        c.Picture().m_nBoxColour = 2;
        c.wnd.SetTool(tool::Box);
        Press(&c.wnd, {50, 50});
        Move(&c.wnd, {250, 150});
        Release(&c.wnd, {250, 150});
        c.Picture().m_nHighlightColour = 1;
        c.wnd.SetTool(tool::Highlighter);
        Press(&c.wnd, {150, 20});
        // A move on the spot makes the line start at (150,20). It then runs down through the box's
        // top edge at y = 50, which is where the colours are compared.
        Move(&c.wnd, {150, 20});
        Move(&c.wnd, {150, 180});
        const QRgb blueOverRed = over(blue, over(red, white));
        QVERIFY2(near(Shown(c.wnd).pixel(crossing), blueOverRed), "stroke in progress");
        Release(&c.wnd, {150, 180});
        QVERIFY2(near(Shown(c.wnd).pixel(crossing), blueOverRed), "stroke settled");

        // A third markup on top of both, then undone: the cached layer is drawn afresh.
        c.Picture().m_nPenColour = 3;
        // The pen line runs along y = 50 from x = 100 to 200 and so covers the crossing. Taking it
        // away again must bring back exactly the blend of the two markups below it.
        c.wnd.SetTool(tool::Pen);
        Press(&c.wnd, {100, 50});
        Move(&c.wnd, {100, 50});
        Move(&c.wnd, {200, 50});
        Release(&c.wnd, {200, 50});
        QVERIFY2(near(Shown(c.wnd).pixel(crossing), over(green, blueOverRed)), "pen on top");
        c.wnd.Undo();
        QVERIFY2(near(Shown(c.wnd).pixel(crossing), blueOverRed), "drawn afresh");
    }

    // Undo renders only what the markup covered, a scroll moves what is on the screen:
    // after each step the screen must be the picture with every markup rendered afresh.
    void canvasShowsItsMarkupsExactly_data()
    {
        // Each row is a list of actions carried out on the scribbled picture, with the screen
        // checked after every one. Several calls within one step are checked only once, after the
        // last of them.
        QTest::addColumn<std::vector<CanvasStep>>("steps");
        const CanvasStep undo = [](Canvas& c) { c.wnd.Undo(); };
        const CanvasStep redo = [](Canvas& c) { c.wnd.Redo(); };
        // The crop is undone like a markup. The three undos take away the crop, the stamp and the
        // note, in that order; the redos bring them back in reverse, with a scroll between the
        // first and the second. The last four steps repeat this for the crop and the stamp.
        QTest::newRow("undone and redone, a crop among them, scrolled between")
            << std::vector<CanvasStep>{[](Canvas& c) {
                                           Stroke(c, tool::Crop, {{20, 25}, {300, 200}});
                                       },
                                       undo,
                                       undo,
                                       undo,
                                       redo,
                                       [](Canvas& c) {
                                           Pan(c, {9, 4});
                                       },
                                       redo,
                                       redo,
                                       undo,
                                       undo,
                                       redo,
                                       redo};
        // The last step undoes eight markups with no check in between, so several removed areas
        // have to be right at once. Eleven of the 20 are gone at the end.
        QTest::newRow("undone one by one")
            << std::vector<CanvasStep>{undo, undo, undo, [](Canvas& c) {
                                           for (int i = 0; i < 8; ++i) {
                                               c.wnd.Undo();
                                           }
                                       }};
        QTest::newRow("scrolled by lines and dragged bars") << std::vector<CanvasStep>{
            [](Canvas& c) {
                c.wnd.VerticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            },
            [](Canvas& c) { c.wnd.HorizontalScrollBar()->setSliderPosition(37); },
            [](Canvas& c) { c.wnd.VerticalScrollBar()->setSliderPosition(3); }, undo,
            [](Canvas& c) {
                c.wnd.HorizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
            }};
        // The scroll position goes to (13,7), then (8,28), and then to the limits 900 - 400 + 15 =
        // 515 and 700 - 300 + 15 = 415. The undo happens there, and the last pan comes back to
        // (475,412).
        QTest::newRow("panned every way, past the far edges")
            << std::vector<CanvasStep>{[](Canvas& c) {
                                           Pan(c, {13, 7});
                                       },
                                       [](Canvas& c) {
                                           Pan(c, {-5, 21});
                                       },
                                       [](Canvas& c) {
                                           Pan(c, {900, 900});
                                       },
                                       undo,
                                       [](Canvas& c) {
                                           Pan(c, {-40, -3});
                                       }};
        // After the pan a click at (100,80) falls on image point (130,100), inside the note that
        // Scribble placed at (120,100). It therefore opens that note: four Returns make it taller,
        // and replacing its text with one letter makes it shrink and uncover the markups beneath.
        QTest::newRow("a note grown and shrunk after a scroll")
            << std::vector<CanvasStep>{[](Canvas& c) {
                                           Pan(c, {30, 20});
                                       },
                                       [](Canvas& c) {
                                           c.wnd.SetTool(tool::Note);
                                           Click(&c.wnd, {100, 80});
                                           for (int i = 0; i < 4; ++i) {
                                               QTest::keyClick(c.wnd.NoteEdit(), Qt::Key_Return);
                                           }
                                           QTest::keyClick(c.wnd.NoteEdit(), Qt::Key_Escape);
                                       },
                                       [](Canvas& c) {
                                           Click(&c.wnd, {100, 80});
                                           c.wnd.NoteEdit()->selectAll();
                                           QTest::keyClicks(c.wnd.NoteEdit(), QStringLiteral("x"));
                                           QTest::keyClick(c.wnd.NoteEdit(), Qt::Key_Escape);
                                       },
                                       undo};
        // Shrinking and growing the window uncovers new strips and moves the bars. The last resize
        // comes after a pan and also returns the view to the top-left corner, so everything shown
        // has to be drawn again.
        QTest::newRow("resized at the corner and when scrolled") << std::vector<CanvasStep>{
            [](Canvas& c) { c.wnd.resize(350, 260); }, [](Canvas& c) { c.wnd.resize(420, 330); },
            [](Canvas& c) {
                Pan(c, {20, 10});
            },
            [](Canvas& c) { c.wnd.resize(380, 300); }};
        QTest::newRow("cropped, then scrolled and undone") << std::vector<CanvasStep>{
            [](Canvas& c) {
                Stroke(c, tool::Crop, {{30, 30}, {330, 220}});
            },
            [](Canvas& c) {
                Pan(c, {11, 6});
            },
            undo,
            [](Canvas& c) {
                c.wnd.VerticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            }};
    }
    // Runs the steps of a row on a picture of 900 x 700 seen through a canvas of 400 x 300, so
    // that both bars are there and scrolling has room.
    void canvasShowsItsMarkupsExactly()
    {
        QFETCH(std::vector<CanvasStep>, steps);
        Canvas c({900, 700}, {400, 300});
        QImage image(900, 700, QImage::Format_RGB32);
        // Colours each pixel by its position: two pixels match in red and green only if they lie a
        // multiple of 256 apart in both directions. A part of the screen moved by a single pixel
        // would therefore show, which it would not on a plain image.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                image.setPixel(x, y, qRgb(x % 256, y % 256, (x ^ y) % 256));
            }
        }
        c.source.m_image = image;
        // The fixture captured its first picture before the image was replaced, so a second
        // capture is needed. The canvas already refers to the new picture when the assignment
        // deletes the old one.
        c.owned = c.wnd.CapturePicture(3, true);
        Scribble(c);
        // A stroke in progress is drawn straight over the image, which rounds a little
        // apart from the layer: once settled, the screen shows it from the layer.
        c.wnd.repaint();
        QVERIFY(ShowsItsMarkupsExactly(c));
        int n = 0;
        for (const CanvasStep& step : steps) {
            step(c);
            QVERIFY2(ShowsItsMarkupsExactly(c), qPrintable(QStringLiteral("step %1").arg(++n)));
        }
    }

    // The copying pass lays the layer over the image as the painter's source-over does.
    void blendSpanMatchesThePaintersSourceOver_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("count");
        QTest::newRow("one pixel") << 3 << 1;
        QTest::newRow("seven") << 1 << 7;
        QTest::newRow("a whole row") << 0 << 512;
        QTest::newRow("from the middle, off the group") << 13 << 390;
    }
    // Blends the same span of the same two images once with QPainter and once with BlendSpan, and
    // expects equal pixels with no tolerance.
    void blendSpanMatchesThePaintersSourceOver()
    {
        QFETCH(int, from);
        QFETCH(int, count);
        // Every alpha of the layer (transparent and opaque runs too) over every channel value.
        QImage layer(512, 256, QImage::Format_ARGB32_Premultiplied);
        QImage under(512, 256, QImage::Format_RGB32);
        quint32 seed = 12345;
        // A simple generator whose 32-bit product wraps on overflow. With its fixed seed the
        // pixels are the same on each run, so a failure can be repeated.
        const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 512; ++x) {
                // Blocks 64 pixels wide alternate. Even blocks get an alpha from the generator's
                // top byte, 0 to 255; odd blocks are wholly opaque on odd rows and wholly
                // transparent on even ones, which gives long runs of both extremes.
                const int a = (x / 64) % 2 == 0 ? int(next() >> 24) : (y % 2) * 255;
                const QRgb c = next();
                // The layer's format holds colours already multiplied by their alpha, and setPixel
                // stores the value as given, so the multiplication is done here.
                layer.setPixel(x, y, qPremultiply(qRgba(qRed(c), qGreen(c), qBlue(c), a)));
                under.setPixel(x, y, next() | 0xff000000);
            }
        }
        QImage painted = under.copy();
        {
            // The block ends the painter before the image is compared.
            QPainter g(&painted);
            g.drawImage(QRect(from, 0, count, 256), layer, QRect(from, 0, count, 256));
        }
        QImage blended = under.copy();
        for (int y = 0; y < 256; ++y) {
            // All three pointers start at the same column, so with from = 13 the span covers
            // columns 13 to 402 of each row.
            shaded_image_pass::BlendSpan(
                reinterpret_cast<const QRgb*>(layer.constScanLine(y)) + from,
                reinterpret_cast<const QRgb*>(under.constScanLine(y)) + from,
                reinterpret_cast<QRgb*>(blended.scanLine(y)) + from, count);
        }
        // Compares the whole images and not just the span, so a write before or after it would
        // show as well.
        QCOMPARE(blended, painted);
    }

    // Uses the tools one after another on one picture, so each repaint has to cope with what the
    // earlier steps left on the screen. The checks in mid-drag matter as much as those after the
    // release, since a stroke in progress is painted differently from a settled one.
    void canvasShowsWhatRenderDraws()
    {
        // Every step repaints only what it changed; the screen must still match a full
        // render of the picture at each step.
        Canvas c({600, 450}, {400, 300}, QRect(20, 20, 300, 200));
        QVERIFY(MatchesRender(c));
        c.wnd.SetTool(tool::Box);
        Press(&c.wnd, {50, 50});
        Move(&c.wnd, {250, 150});
        Release(&c.wnd, {250, 150});
        QVERIFY(MatchesRender(c));
        c.wnd.SetTool(tool::Highlighter);
        Press(&c.wnd, {30, 100});
        Move(&c.wnd, {200, 120});
        Move(&c.wnd, {380, 60});
        QVERIFY2(MatchesRender(c), "stroke in progress");
        Release(&c.wnd, {380, 60});
        QVERIFY2(MatchesRender(c), "stroke ended");
        c.wnd.SetTool(tool::Note);
        Press(&c.wnd, {100, 60});
        Release(&c.wnd, {100, 60});
        QTest::keyClicks(c.wnd.NoteEdit(), QStringLiteral("a note over the box and the line"));
        QTest::keyClick(c.wnd.NoteEdit(), Qt::Key_Escape);
        QVERIFY2(MatchesRender(c), "note written");
        Press(&c.wnd, {100, 60}); // open it again, make it tall, then empty it at once
        Release(&c.wnd, {100, 60});
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(c.wnd.NoteEdit(), Qt::Key_Return);
        }
        // Makes sure the note really grew, so that the shrinking below uncovers an area that has
        // to be repainted.
        QVERIFY(c.wnd.EditNote()->m_rcNote.height() > 100);
        c.wnd.NoteEdit()->selectAll();
        QTest::keyClicks(c.wnd.NoteEdit(), QStringLiteral("short"));
        // Checked while the edit is still open: the area the tall note covered must be restored by
        // the change of text and not only when the note closes.
        QVERIFY2(MatchesRender(c), "note shrunk");
        QTest::keyClick(c.wnd.NoteEdit(), Qt::Key_Escape);
        QVERIFY2(MatchesRender(c), "note shrunk and closed");
        c.wnd.SetTool(tool::Box);
        // The newest markups go first: the note, then the highlighter line. Only the box remains.
        c.wnd.Undo();
        c.wnd.Undo();
        QVERIFY2(MatchesRender(c), "undone");
        c.wnd.VerticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QVERIFY2(MatchesRender(c), "scrolled");
        c.wnd.SetTool(tool::Crop);
        Press(&c.wnd, {30, 30});
        Move(&c.wnd, {200, 100});
        Move(&c.wnd, {120, 150});
        QVERIFY2(MatchesRender(c), "crop dragged");
        Release(&c.wnd, {120, 150});
        // Crop is a one-shot tool and went back to the box on the last release, so it has to be
        // chosen again.
        c.wnd.SetTool(tool::Crop);
        Press(&c.wnd, {60, 40});
        Move(&c.wnd, {200, 120});
        Move(&c.wnd, {200, 40}); // back onto its start line: released, it crops nothing
        // The rectangle runs from (60,40) to (200,40), 140 px wide but without height. Such a crop
        // is dropped together with the one made before it, and the whole picture shows again.
        Release(&c.wnd, {200, 40});
        QVERIFY(!c.Picture().IsCropActive());
        QVERIFY2(MatchesRender(c), "empty crop dropped");
    }
};

// Creates the application and runs the private slots. The test class is declared in a .cpp file,
// so the moc output has to be included after it or its meta-object would be missing at link time.
QTEST_MAIN(TestDrawingWnd)
#include "tst_drawing_wnd.moc"
