// The canvas under Qt's scaling (QT_SCALE_FACTOR=2, set by CTest): one image pixel per
// device pixel, with presses, scroll bars, panning, the cursor's area and the note's edit
// where that puts them. Widget coordinates are half the device pixels here.

#include "editor/canvas_driver.h"
#include "editor/model/box.h"
#include "editor/model/note.h"
#include "editor/model/tool.h"

#include <QScrollBar>
#include <QTest>

class TestDrawingWndScaled : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this first and skips the other functions when it fails, so a run without the
    // scale factor stops here instead of failing on numbers that assume a ratio of 2.
    void initTestCase() { QCOMPARE(qApp->devicePixelRatio(), 2.0); }

    void scrollBarsCountDevicePixels_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<int>("vPage");
        QTest::addColumn<int>("hPage");
        // The canvas is 400 x 300 widget pixels: 800 x 600 device pixels.
        QTest::newRow("as large as the canvas") << QSize(800, 600) << false << false << 0 << 0;
        // 601 rows exceed the 600 available, so a vertical bar appears. It takes 15 widget pixels,
        // 30 device pixels, and leaves 770 columns: enough for 760, so no horizontal bar follows.
        QTest::newRow("one pixel taller") << QSize(760, 601) << true << false << 600 << 0;
        // Both bars leave 385 x 285 widget pixels, which is 770 x 570 device pixels; the expected
        // pages are one more than that, 771 and 571.
        QTest::newRow("much larger") << QSize(1600, 1200) << true << true << 571 << 771;
    }
    void scrollBarsCountDevicePixels()
    {
        QFETCH(QSize, picture);
        QFETCH(bool, vertical);
        QFETCH(bool, horizontal);
        QFETCH(int, vPage);
        QFETCH(int, hPage);
        Canvas c(picture, {400, 300});
        QScrollBar* v = c.wnd.VerticalScrollBar();
        QScrollBar* h = c.wnd.HorizontalScrollBar();
        QCOMPARE(v->isVisible(), vertical);
        QCOMPARE(h->isVisible(), horizontal);
        if (vertical) {
            QCOMPARE(v->geometry(), QRect(385, 0, 15, horizontal ? 285 : 300));
            QCOMPARE(v->pageStep(), vPage);
            QCOMPARE(v->maximum(), std::max(0, picture.height() - vPage + 1));
        }
        if (horizontal) {
            QCOMPARE(h->geometry(), QRect(0, 285, 385, 15));
            QCOMPARE(h->pageStep(), hPage);
            h->triggerAction(QAbstractSlider::SliderToMaximum);
            // 1600 - 771 + 1 = 830, and 830 plus the 770 visible columns reaches exactly the
            // picture's right edge.
            QCOMPARE(c.wnd.ScrollX(), picture.width() - hPage + 1);
        }
    }

    void pressesLandOnTheDevicePixel()
    {
        Canvas c({1600, 1200}, {400, 300});
        c.wnd.SetTool(tool::Box);
        // Half a widget pixel is one device pixel: x 50.5 becomes 101 and y 60.5 below becomes
        // 121. Rounding the position to whole widget pixels first would make both even and miss
        // the odd values expected.
        Mouse(&c.wnd, QEvent::MouseButtonPress, QPointF(50.5, 20));
        Mouse(&c.wnd, QEvent::MouseMove, QPointF(100, 60.5));
        Mouse(&c.wnd, QEvent::MouseButtonRelease, QPointF(100, 60.5));
        auto* box = dynamic_cast<CBox*>(c.Picture().m_markups.back().get());
        QVERIFY(box);
        QCOMPARE(box->m_ptStart, QPoint(101, 40));
        QCOMPARE(box->m_ptEnd, QPoint(200, 121));

        // Panning follows the hand in device pixels too.
        Press(&c.wnd, {200, 200}, Qt::RightButton);
        // The hand goes 50 left and 30 up in widget pixels, so the picture scrolls by 100 and 60
        // device pixels from 0.
        Move(&c.wnd, {150, 170}, Qt::NoModifier, Qt::RightButton);
        Release(&c.wnd, {150, 170}, Qt::RightButton);
        QCOMPARE(c.wnd.ScrollX(), 100);
        QCOMPARE(c.wnd.ScrollY(), 60);
        c.wnd.SetTool(tool::Box);
        Press(&c.wnd, {10, 10});
        Release(&c.wnd, {10, 10});
        // Widget (10, 10) is device (20, 20); adding the scroll of (100, 60) left by the panning
        // gives (120, 80) in the picture.
        QCOMPARE(c.Picture().m_pCurBox->m_ptStart, QPoint(120, 80));
    }

    void toolCursorOnlyOverThePicture_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<bool>("tool");
        // A 200 x 100 picture covers 100 x 50 widget pixels.
        QTest::newRow("over it") << QPoint(90, 40) << true;
        // Widget (150, 40) would lie inside 200 x 100 if the scale were forgotten, but its device
        // position is (300, 80), right of the picture. In the next row y 80 becomes 160 likewise.
        QTest::newRow("beside it") << QPoint(150, 40) << false;
        QTest::newRow("below it") << QPoint(50, 80) << false;
    }
    void toolCursorOnlyOverThePicture()
    {
        QFETCH(QPoint, pointer);
        QFETCH(bool, tool);
        Canvas c({200, 100}, {400, 300});
        c.wnd.SetTool(tool::Box);
        Move(&c.wnd, pointer, Qt::NoModifier, Qt::NoButton);
        QCOMPARE(c.wnd.cursor().shape(), tool ? c.wnd.ToolCursor().shape() : Qt::ArrowCursor);
        Press(&c.wnd, pointer);
        Release(&c.wnd, pointer);
        // A press outside must not start a markup, while a click over the picture leaves one box
        // even without a drag.
        QCOMPARE(c.Picture().m_markups.size(), size_t(tool ? 1 : 0));
    }

    void noteEditCoversItsNote()
    {
        Canvas c({800, 600}, {400, 300});
        c.wnd.SetTool(tool::Note);
        Press(&c.wnd, {5, 10});
        Release(&c.wnd, {5, 10});
        CNote* note = c.wnd.EditNote();
        QVERIFY(note);
        QCOMPARE(note->m_rcNote, QRect(10, 20, 200, 40));
        CNoteEdit* edit = c.wnd.NoteEdit();
        QCOMPARE(edit->geometry(), QRect(5, 10, 100, 20));
        for (int i = 0; i < 6; ++i) {
            if (i > 0) {
                QTest::keyClick(edit, Qt::Key_Return);
            }
            QTest::keyClicks(edit, QStringLiteral("jumpy gqy"));
        }
        // The note grew with the text, and the edit with it: nothing scrolled away.
        QVERIFY(note->m_rcNote.height() >= CNote::TextHeight(edit->toPlainText(), 196));
        // Halving rounds up so that an odd height stays covered: 81 device rows need 41 widget
        // rows, while 40 would show only 80.
        QCOMPARE(edit->geometry(), QRect(5, 10, 100, (note->m_rcNote.height() + 1) / 2));
        // textCursor() gives a copy, so moving it to the start leaves the edit's own cursor at the
        // end of the typed text, where the last check needs it.
        QTextCursor first = edit->textCursor();
        first.movePosition(QTextCursor::Start);
        // In the edit's own coordinates: its viewport starts above it (see CNoteEdit).
        QCOMPARE(edit->viewport()->mapToParent(edit->cursorRect(first).topLeft()).y(), 0);
        QVERIFY(edit->viewport()->mapToParent(edit->cursorRect().bottomLeft()).y() <
                edit->height());
    }

    void canvasShowsOneImagePixelPerDevicePixel()
    {
        Canvas c({1200, 900}, {400, 300}, QRect(20, 20, 600, 400));
        QVERIFY(c.exposed);
        QVERIFY(MatchesRender(c));
        c.wnd.SetTool(tool::Box);
        Press(&c.wnd, {25, 25});
        Move(&c.wnd, {125, 75});
        Release(&c.wnd, {125, 75});
        QVERIFY2(MatchesRender(c), "box drawn");
        c.wnd.SetTool(tool::Highlighter);
        Press(&c.wnd, {15, 50});
        Move(&c.wnd, {100, 60});
        Move(&c.wnd, {190, 30});
        // Compared before the release, so that what the canvas paints while the stroke is still
        // growing is checked as well.
        QVERIFY2(MatchesRender(c), "stroke in progress");
        Release(&c.wnd, {190, 30});
        c.wnd.SetTool(tool::Note);
        Press(&c.wnd, {50, 30});
        Release(&c.wnd, {50, 30});
        QTest::keyClicks(c.wnd.NoteEdit(), QStringLiteral("a note over the box"));
        QTest::keyClick(c.wnd.NoteEdit(), Qt::Key_Escape);
        QVERIFY2(MatchesRender(c), "note written");
        c.wnd.VerticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QVERIFY2(MatchesRender(c), "scrolled");
    }
};

QTEST_MAIN(TestDrawingWndScaled)
#include "tst_drawing_wnd_scaled.moc"
