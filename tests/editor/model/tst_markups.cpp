/*
 * Checks single markups by their numbers and pixels: colours, widths, placement, hit testing and
 * lifetime. Most tests make a small picture of one colour, put markups on it through the calls the
 * tools use, then read the fields or render the whole picture and compare pixels with a colour
 * worked out by hand. Tests with a matching _data slot run once for each of its rows. Each test
 * builds its own picture, but the count of live stamps and their loaded images are shared by the
 * process, so a picture with stamps must be gone before the tests that expect a count of zero.
 */
#include "editor/model/box.h"
#include "editor/model/markup_colour.h"
#include "editor/model/note.h"
#include "editor/model/path.h"
#include "editor/model/picture_fixture.h"
#include "editor/model/stamp.h"
#include "editor/model/tool.h"
#include "ui/gdiplus_bitmap_resource.h"

#include <QTest>

using namespace fixture;

namespace {

// This is the fixture's default picture colour, so a pixel equal to it has not been touched by any
// markup.
constexpr QRgb kWhite = 0xFFFFFFFF;

// Drags out a box in a single move. The pointer returned is not owned by the caller: the box
// belongs to the picture's list and goes with it.
CBox* AddBox(CPicture& picture, QPoint start, QPoint end, int colour)
{
    picture.m_nTool = tool::Box;
    picture.m_nBoxColour = colour;
    picture.BeginStroke(start.x(), start.y());
    picture.ContinueStroke(Qt::NoModifier, end.x(), end.y());
    picture.EndStroke();
    return picture.m_pCurBox;
}

// Draws one line through the given points and returns it, still owned by the picture. The list
// must hold at least one point, and a tool other than the pen takes its colour from the
// highlighter's field.
CPath* AddLine(CPicture& picture, int toolNumber, int colour, std::initializer_list<QPoint> points)
{
    picture.m_nTool = toolNumber;
    (toolNumber == tool::Pen ? picture.m_nPenColour : picture.m_nHighlightColour) = colour;
    const QPoint first = *points.begin();
    picture.BeginStroke(first.x(), first.y());
    for (const QPoint& p : points) {
        // The first point is sent again as a move, which adds no length to the line.
        picture.ContinueStroke(Qt::NoModifier, p.x(), p.y());
    }
    picture.EndStroke();
    return picture.m_pCurPath;
}

} // namespace

class TestMarkups : public QObject
{
    Q_OBJECT

private slots:
    // All colours share the alpha 0x64, which is 100 of 255 or about 39 %. Indices outside 0 to 4
    // must fall back to black, on both sides of the range.
    void paletteGivesTranslucentColours_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<uint>("argb");
        QTest::newRow("black") << 0 << 0x64000000u;
        QTest::newRow("blue") << 1 << 0x640000FFu;
        QTest::newRow("red") << 2 << 0x64FF0000u;
        QTest::newRow("green") << 3 << 0x6400FF00u;
        QTest::newRow("yellow") << 4 << 0x64FFFF00u;
        QTest::newRow("unknown is black") << 5 << 0x64000000u;
        QTest::newRow("negative is black") << -1 << 0x64000000u;
    }
    void paletteGivesTranslucentColours()
    {
        QFETCH(int, index);
        QFETCH(uint, argb);
        QCOMPARE(MarkupColour(index), argb);
    }

    // The radius is a fifth of the height, cut to a whole number and held between 1 and 7. A
    // height of 34 gives 6.8 and so 6, and from 35 on it stays at 7.
    void boxRadiusFollowsTheHeight_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("radius");
        QTest::newRow("4 px: 0.8 clamps up to 1") << 4 << 1;
        QTest::newRow("flat") << 0 << 1;
        QTest::newRow("10 px") << 10 << 2;
        QTest::newRow("34 px: 6.8 truncates") << 34 << 6;
        QTest::newRow("35 px") << 35 << 7;
        QTest::newRow("100 px clamps down to 7") << 100 << 7;
    }
    void boxRadiusFollowsTheHeight()
    {
        QFETCH(int, height);
        QFETCH(int, radius);
        QCOMPARE(CBox::CornerRadius(height), radius);
    }

    void boxDrawsARoundedTranslucentOutline()
    {
        auto picture = MakePicture(300, 200);
        // Dragged from bottom right to top left: the corners are normalised when drawn.
        CBox* box = AddBox(*picture, {250, 150}, {50, 50}, 4);
        QCOMPARE(box->m_crColour, 0x64FFFF00u);
        QCOMPARE(box->m_nWidth, 7);
        const QImage image = RenderWhole(*picture);
        // Over white, the blue part is (0 x 100 + 255 x 155 + 127) / 255 = 155, while red and
        // green stay at 255.
        const QRgb edge = Over(0x64FFFF00, kWhite);

        // 7 px centred on the top edge: rows 47 ... 53.
        for (int y = 47; y <= 53; ++y) {
            QVERIFY2(Near(image.pixel(150, y), edge), qPrintable(QString::number(y)));
        }
        // The rows just outside the band must be exactly white, so the edge may not bleed into
        // them through antialiasing.
        QCOMPARE(image.pixel(150, 46), kWhite);
        QCOMPARE(image.pixel(150, 54), kWhite);
        // Right and bottom edges at x = 250 and y = 150.
        QVERIFY(Near(image.pixel(250, 100), edge));
        QVERIFY(Near(image.pixel(150, 150), edge));
        QCOMPARE(image.pixel(150, 100), kWhite);
        // Rounded corners (radius 7): the outer corner pixels stay clear, the arc is drawn.
        for (const QPoint corner :
             {QPoint(47, 47), QPoint(253, 47), QPoint(47, 153), QPoint(253, 153)}) {
            // The arc's centre is 7 px in from both edges, at (57, 57) for the first corner. The
            // stroke covers distances from 3.5 to 10.5 around it: (47, 47) is 14.1 away and stays
            // clear, while (52, 52) is 7.1 away and is covered.
            QCOMPARE(image.pixel(corner), kWhite);
        }
        QVERIFY(Near(image.pixel(52, 52), edge));
        QVERIFY(Near(image.pixel(248, 148), edge));
        // Where the open figure starts and ends, the outline is not laid down twice.
        QVERIFY(Near(image.pixel(57, 50), edge));
    }

    // A click without a move still leaves a box in the list, so undo has something to take back,
    // but the box is invisible and the picture renders as if it were empty.
    void boxThatNeverMovedDrawsNothing()
    {
        auto picture = MakePicture(100, 100);
        picture->m_nTool = tool::Box;
        picture->BeginStroke(20, 20);
        picture->EndStroke();
        QCOMPARE(picture->m_markups.size(), size_t(1));
        QVERIFY(!picture->m_pCurBox->m_bVisible);
        QCOMPARE(RenderWhole(*picture), RenderWhole(*MakePicture(100, 100)));
    }

    void linesTakeTheirToolsColourAndWidth_data()
    {
        QTest::addColumn<int>("toolNumber");
        QTest::addColumn<int>("colour");
        QTest::addColumn<uint>("argb");
        QTest::addColumn<int>("width");
        // Qt Test checks that a value has exactly its column's type, hence the int() around the
        // tool constants and the u on the colours.
        QTest::newRow("highlighter yellow") << int(tool::Highlighter) << 4 << 0x64FFFF00u << 16;
        QTest::newRow("pen red") << int(tool::Pen) << 2 << 0x64FF0000u << 4;
        QTest::newRow("pen of an unknown colour") << int(tool::Pen) << 9 << 0x64000000u << 4;
    }
    void linesTakeTheirToolsColourAndWidth()
    {
        QFETCH(int, toolNumber);
        QFETCH(int, colour);
        QFETCH(uint, argb);
        QFETCH(int, width);
        auto picture = MakePicture(300, 200);
        CPath* line = AddLine(*picture, toolNumber, colour, {{50, 100}, {250, 100}});
        QCOMPARE(line->m_crColour, argb);
        QCOMPARE(line->m_nWidth, width);
        const QImage image = RenderWhole(*picture);

        // Count the fully covered pixels across the line, away from its ends.
        int covered = 0;
        // The scan goes one full width to each side of the axis, so a line that came out too wide
        // would be counted as well.
        for (int y = 100 - width; y <= 100 + width; ++y) {
            if (Near(image.pixel(150, y), Over(argb, kWhite))) {
                ++covered;
            }
        }
        // An even width cannot lie evenly around a pixel row: 16 px centred on row 100 cover 15
        // rows fully and two by half. Depending on where the line falls on the pixel grid, 15 or
        // 16 full rows are right.
        QVERIFY2(covered >= width - 1 && covered <= width, qPrintable(QString::number(covered)));
        // Round end: half a line width beyond the last point on the axis, not in the corner.
        const int half = width / 2;
        // For the highlighter, half is 8: (257, 100) lies within the round end, but (258, 92) is
        // 11.3 px from the last point and must stay white. A square end would reach that corner.
        QVERIFY(image.pixel(250 + half - 1, 100) != kWhite);
        QCOMPARE(image.pixel(250 + half, 100 - half), kWhite);
    }

    // The line has to be painted as one shape. Painted piece by piece, the crossing would get the
    // colour twice and its red part would fall from 155 to 94, far outside the tolerance of 2.
    void highlighterDoesNotDarkenWhereItCrossesItself()
    {
        auto picture = MakePicture(300, 300);
        AddLine(*picture, tool::Highlighter, 1,
                {{50, 150}, {250, 150}, {250, 50}, {150, 50}, {150, 250}});
        const QImage image = RenderWhole(*picture);
        const QRgb once = Over(0x640000FF, kWhite);
        QVERIFY(Near(image.pixel(100, 150), once));
        QVERIFY(Near(image.pixel(150, 150), once)); // the crossing
        QVERIFY(Near(image.pixel(250, 150), once)); // a joint
    }

    // A new note is 200 x 40 and is moved back until it fits: on an 800 x 600 picture its corner
    // can be at most (600, 560). A click exactly there must not move it.
    void noteIsCreatedInsideTheImage_data()
    {
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<QRect>("note");
        QTest::newRow("plain") << QPoint(10, 20) << QRect(10, 20, 200, 40);
        QTest::newRow("near the bottom right corner")
            << QPoint(700, 580) << QRect(600, 560, 200, 40);
        QTest::newRow("exactly fits") << QPoint(600, 560) << QRect(600, 560, 200, 40);
    }
    void noteIsCreatedInsideTheImage()
    {
        QFETCH(QPoint, click);
        QFETCH(QRect, note);
        auto picture = MakePicture(800, 600);
        CNote* created = picture->NoteAt(click.x(), click.y());
        QVERIFY(created);
        QCOMPARE(created->m_rcNote, note);
        // Without a crop the note's bounds are the whole image.
        QCOMPARE(created->m_rcBounds, QRect(0, 0, 800, 600));
        QVERIFY(created->GetText().isEmpty());
        // m_pCurNote points at the same object the list owns; it is not a second note.
        QCOMPARE(picture->m_pCurNote, created);
        QCOMPARE(picture->m_markups.back().get(), created);
    }

    void noteStaysInsideTheCropItWasMadeIn()
    {
        auto picture = MakePicture(800, 600);
        // The crop is dragged from bottom right to top left on purpose: its rectangle must come
        // out in normal order, from (100, 100) and 400 x 300 in size.
        SetCrop(*picture, {500, 400}, {100, 100});
        QCOMPARE(picture->NoteAt(50, 50), nullptr);   // outside the crop
        QCOMPARE(picture->NoteAt(500, 200), nullptr); // right edge excluded
        // The two refused clicks must not leave an empty note behind.
        QVERIFY(picture->m_markups.empty());
        CNote* note = picture->NoteAt(450, 390);
        QVERIFY(note);
        QCOMPARE(note->m_rcBounds, QRect(100, 100, 400, 300));
        // The crop ends at (500, 400), so the note's corner goes back to 500 - 200 = 300 and 400 -
        // 40 = 360.
        QCOMPARE(note->m_rcNote, QRect(300, 360, 200, 40));
    }

    // A note larger than its bounds is moved back onto them top-left first: its beginning
    // stays on the picture, its end is cut off.
    void noteLargerThanItsBoundsKeepsItsTopLeft_data()
    {
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<QRect>("note");
        QTest::addColumn<QRect>("fitted");
        QTest::newRow("taller than the image")
            << QRect(0, 0, 800, 600) << QRect(10, 300, 200, 7800) << QRect(10, 0, 200, 7800);
        QTest::newRow("taller than the crop")
            << QRect(100, 100, 400, 300) << QRect(150, 350, 200, 500) << QRect(150, 100, 200, 500);
        // Each direction is handled by itself: the note is 200 wide in a crop of 150, so its left
        // edge goes to 100, while its top fits and stays at 120.
        QTest::newRow("wider than the crop")
            << QRect(100, 100, 150, 300) << QRect(120, 120, 200, 40) << QRect(100, 120, 200, 40);
        QTest::newRow("lower than the crop")
            << QRect(100, 100, 300, 30) << QRect(120, 110, 200, 40) << QRect(120, 100, 200, 40);
    }
    void noteLargerThanItsBoundsKeepsItsTopLeft()
    {
        QFETCH(QRect, bounds);
        QFETCH(QRect, note);
        QFETCH(QRect, fitted);
        // The note stands alone here, with its two rectangles set by hand, since FitInside works
        // from these and needs no picture.
        CNote n;
        n.m_rcBounds = bounds;
        n.m_rcNote = note;
        n.FitInside();
        QCOMPARE(n.m_rcNote, fitted);
    }

    void noteClickFindsTheNewestNoteUnderIt()
    {
        auto picture = MakePicture(800, 600);
        CNote* first = picture->NoteAt(100, 100); // (100, 100) ... (300, 140)
        // The point (50, 80) lies outside the first note, so this click makes a second note
        // instead of finding the first.
        CNote* second = picture->NoteAt(50, 80);  // (50, 80) ... (250, 120)
        QVERIFY(first != second);
        AddBox(*picture, {0, 0}, {400, 400}, 1);     // boxes never answer a hit test
        QCOMPARE(picture->NoteAt(160, 110), second); // the overlap
        QCOMPARE(picture->NoteAt(280, 110), first);
        QCOMPARE(picture->NoteAt(299, 139), first); // left, top in; right, bottom out
        // Two notes and one box: none of the clicks that hit a note may have added another.
        QCOMPARE(picture->m_markups.size(), size_t(3));
        // The first note spans x from 100 to 299, so this click is just outside it, and outside
        // the second note as well.
        QVERIFY(picture->NoteAt(300, 100) != first);
    }

    void noteDrawsYellowGradientOutlineAndText()
    {
        auto picture = MakePicture(400, 200);
        CNote* note = picture->NoteAt(50, 50);
        // Sixty pixels of height put the fill on rows 50 to 109, so rows 52 and 108 lie near both
        // ends of the gradient and clear of the outline.
        note->m_rcNote.setHeight(60);
        const QImage empty = RenderWhole(*picture);
        // Fill: yellow at the top, darker yellow at the bottom, both about 69 % opaque.
        QVERIFY(Near(empty.pixel(150, 52), Over(0xAFFFFF00, kWhite), 6));
        // The tolerance is wider than elsewhere because two rows in from the end the gradient has
        // already moved a little. The exact end colour over white would be (217, 217, 80).
        QVERIFY(Near(empty.pixel(150, 108), Over(0xAFC8C800, kWhite), 6));
        // Light grey outline along the top edge; rounded corners leave the corner pixel.
        QVERIFY(qBlue(empty.pixel(150, 50)) > qBlue(empty.pixel(150, 52)) + 40);
        QCOMPARE(empty.pixel(50, 50), kWhite);
        QCOMPARE(empty.pixel(150, 49), kWhite);

        // The long run of x has no space to break at, so the text has to be broken within the word
        // to stay inside the note.
        note->SetText(QStringLiteral("Fix this ") + QString(60, QLatin1Char('x')));
        const QImage text = RenderWhole(*picture);
        const QRect inked = ChangedArea(empty, text);
        // The text wraps within the note, 2 px in from each side, and is cut at its bottom.
        QVERIFY(!inked.isEmpty());
        // Comparing with the render without text leaves just the letters: their box must lie
        // within 200 - 2 x 2 = 196 px of width and the note's 60 px of height.
        QVERIFY2(QRect(52, 50, 196, 60).contains(inked), qPrintable(QString("%1,%2 %3x%4")
                                                                        .arg(inked.x())
                                                                        .arg(inked.y())
                                                                        .arg(inked.width())
                                                                        .arg(inked.height())));
        QVERIFY(inked.height() > 30); // more than one line
    }

    // A note is as high as its text needs: all of every line shows once it is closed.
    void noteHeightHoldsEveryLine_data()
    {
        QTest::addColumn<int>("lines");
        for (const int lines : {1, 2, 3, 6, 10}) {
            QTest::addRow("%d lines", lines) << lines;
        }
    }
    // Finds the lowest row the text reaches in a note of the height worked out for it, and again
    // in one with ample room. If the worked-out height cut off any descender, the first row would
    // be higher up.
    void noteHeightHoldsEveryLine()
    {
        QFETCH(int, lines);
        QStringList text;
        for (int i = 0; i < lines; ++i) {
            text << QStringLiteral("jumpy gqy"); // descenders reach the line's bottom
        }
        // The lowest row where the text shows, against the same note without text.
        const auto lowestInk = [&](int height) {
            auto picture = MakePicture(300, 400);
            CNote* note = picture->NoteAt(20, 20);
            note->m_rcNote.setHeight(height);
            // The gradient stretches with the note's height, so each height needs its own render
            // without text to compare with.
            const QImage empty = RenderWhole(*picture);
            note->SetText(text.join(QLatin1Char('\n')));
            const QImage written = RenderWhole(*picture);
            int lowest = -1;
            for (int y = 0; y < written.height(); ++y) {
                for (int x = 0; x < written.width(); ++x) {
                    // A difference of more than 40 in red counts as ink. Fainter pixels at the
                    // edges of letters are left out, so they cannot shift the result by a row.
                    if (std::abs(qRed(written.pixel(x, y)) - qRed(empty.pixel(x, y))) > 40) {
                        lowest = y;
                    }
                }
            }
            return lowest;
        };
        // The width of 196 is the note's 200 less 2 px on each side, the same space the text is
        // drawn in. A single line may need less than the minimum height, which then applies.
        const int fitted =
            std::max(CNote::TextHeight(text.join(QLatin1Char('\n')), 196), int(CNote::kMinHeight));
        // A height of 380 from row 20 reaches the bottom of the 400 px picture, which serves as
        // the uncut reference.
        QCOMPARE(lowestInk(fitted), lowestInk(380));
    }

    void stampMarksItsDirtyRectangle()
    {
        auto picture = MakePicture(800, 600);
        picture->AddStamp(300, 300, CStamp::Approved);
        // A QRect made from two points includes both, so this one is 231 x 230. It holds the 225
        // px artwork, which spans 188 to 412, with a margin of 2 or 3 px on each side.
        QCOMPARE(picture->m_rcDirty, QRect(QPoint(185, 185), QPoint(415, 414)));
        QCOMPARE(picture->m_markups.size(), size_t(1));
    }

    void stampToolsMakeTheirKinds_data()
    {
        QTest::addColumn<int>("toolNumber");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("resource");
        QTest::newRow("tested") << int(tool::StampTested) << 2 << 237;
        QTest::newRow("rejected") << int(tool::StampRejected) << 1 << 136;
        QTest::newRow("approved") << int(tool::StampApproved) << 0 << 135;
    }
    void stampToolsMakeTheirKinds()
    {
        QFETCH(int, toolNumber);
        QFETCH(int, kind);
        QFETCH(int, resource);
        auto picture = MakePicture(800, 600);
        picture->m_nTool = toolNumber;
        // A stamp is placed at once on the press, so BeginStroke returns false and no drag is left
        // open for later moves to continue.
        QVERIFY(!picture->BeginStroke(300, 300));
        QVERIFY(!picture->m_bDrawing);
        // The list holds markups of every kind, so the cast checks that the tool really made a
        // stamp before its fields are read.
        auto* stamp = dynamic_cast<CStamp*>(picture->m_markups.back().get());
        QVERIFY(stamp);
        QCOMPARE(stamp->m_nKind, kind);
        QCOMPARE(stamp->m_ptCentre, QPoint(300, 300));
        QCOMPARE(CStamp::ResourceId(kind), resource);
    }

    void stampIsDrawnCentredAtHalfOpacity()
    {
        // The artwork is loaded a second time, apart from the stamp's own copy, to give the
        // expected pixels. Without it there is nothing to compare and the test is skipped.
        CGdiPlusBitmapResource artwork;
        if (!artwork.Load(135)) {
            QSKIP("stamp artwork (PNG 135) is not built into this tree");
        }
        auto picture = MakePicture(800, 600);
        const QImage before = RenderWhole(*picture);
        picture->AddStamp(300, 300, CStamp::Approved);
        const QImage after = RenderWhole(*picture);
        const QSize size = artwork.m_pBitmap->size();
        // Whole-number division gives 225 / 2 = 112, so the image starts at 300 - 112 = 188 and
        // ends at 412.
        const QRect image(QPoint(300 - size.width() / 2, 300 - size.height() / 2), size);
        QCOMPARE(image, QRect(188, 188, 225, 225)); // for the 225 x 225 artwork
        const QRect changed = ChangedArea(before, after);
        QVERIFY(!changed.isEmpty());
        QVERIFY(image.contains(changed));
        // Half transparent: no pixel is covered fully by an opaque stamp pixel.
        for (int y = changed.top(); y <= changed.bottom(); ++y) {
            for (int x = changed.left(); x <= changed.right(); ++x) {
                // Moves from picture to artwork coordinates. The check above that the image
                // contains the changed area keeps these within the artwork.
                const QRgb stamp = artwork.m_pBitmap->pixel(x - image.x(), y - image.y());
                // Fully opaque artwork pixels are the ones compared, since for them the result is
                // a plain average with white: black becomes 127.
                if (qAlpha(stamp) == 255) {
                    QVERIFY(Near(after.pixel(x, y),
                                 qRgb((qRed(stamp) + 255) / 2, (qGreen(stamp) + 255) / 2,
                                      (qBlue(stamp) + 255) / 2),
                                 2));
                }
            }
        }
    }

    // The stamp images are shared by all stamps of a kind and live from the first draw until the
    // last stamp is gone. The order here matters: draw, delete one, delete the other, then start
    // again.
    void lastStampReleasesTheSharedImages()
    {
        if (!CGdiPlusBitmapResource().Load(237)) {
            QSKIP("stamp artwork (PNG 237) is not built into this tree");
        }
        // The count covers the whole process, so this also requires that no earlier test left a
        // stamp alive.
        QCOMPARE(CStamp::LiveCount(), 0);
        auto picture = MakePicture(400, 400);
        picture->AddStamp(100, 100, CStamp::Tested);
        picture->AddStamp(200, 200, CStamp::Tested);
        QVERIFY(!CStamp::IsImageLoaded(CStamp::Tested)); // loaded by the first draw
        // The rendered image is not needed; the call is made because drawing loads the artwork.
        RenderWhole(*picture);
        QVERIFY(CStamp::IsImageLoaded(CStamp::Tested));
        QVERIFY(picture->DeleteNewestMarkup());
        // One stamp still uses the image, so deleting the other must not release it.
        QVERIFY(CStamp::IsImageLoaded(CStamp::Tested));
        QVERIFY(picture->DeleteNewestMarkup());
        QCOMPARE(CStamp::LiveCount(), 0);
        QVERIFY(!CStamp::IsImageLoaded(CStamp::Tested));
        // After the release a new stamp must be able to load the image again, so no stale state
        // may remain.
        picture->AddStamp(100, 100, CStamp::Tested);
        RenderWhole(*picture);
        QVERIFY(CStamp::IsImageLoaded(CStamp::Tested));
    }

    void deletingThePictureDeletesEveryMarkupOnce()
    {
        {
            // The inner block ends the picture's life before the count is read. Deletion runs
            // through the picture's destructor, with no call to Clear.
            auto picture = MakePicture(400, 400);
            picture->AddStamp(100, 100, CStamp::Rejected);
            AddBox(*picture, {10, 10}, {50, 50}, 2);
            AddLine(*picture, tool::Pen, 2, {{1, 1}, {5, 5}});
            picture->NoteAt(200, 200);
            picture->AddStamp(300, 300, CStamp::Approved);
            // Five markups were added but two are stamps, and LiveCount counts just those.
            QCOMPARE(CStamp::LiveCount(), 2);
        }
        // A stamp left undeleted would keep the count above zero.
        QCOMPARE(CStamp::LiveCount(), 0);
    }

    void clearWithoutAnImageChangesNothing()
    {
        CPicture picture;
        picture.m_pCropper = std::make_unique<CCropper>();
        picture.m_strProcess = QStringLiteral("xterm");
        // Without a bitmap, Clear returns with the cropper and the process name untouched.
        picture.Clear();
        QVERIFY(picture.m_pCropper);
        QCOMPARE(picture.GetProcessName(), QStringLiteral("xterm"));

        auto full = MakePicture(10, 10);
        full->NoteAt(1, 1);
        full->Clear();
        QVERIFY(!full->m_pBitmap && !full->m_pCropper && full->m_markups.empty());
        // The note was owned by the emptied list, so the pointer to it has to be reset or it would
        // point at a deleted object.
        QCOMPARE(full->m_pCurNote, nullptr);
    }
};

// Notes draw text, and Qt needs the application object made by this macro before fonts can be
// used.
QTEST_MAIN(TestMarkups)
#include "tst_markups.moc"
