/*
 * Drives the picture model through real strokes, crops and notes, then checks the pixels it
 * paints. Two paths are measured: Render, which draws a region to a painter as the screen shows
 * it, and Flatten, which returns the finished output image or nothing. The expected colours come
 * from blending translucent colours by hand, or from comparing against a second picture or image
 * that lacks the feature under test. Crop tests rely on output coordinates starting at the crop's
 * top left corner, while screen coordinates stay those of the image.
 */
#include "editor/model/box.h"
#include "editor/model/cropper.h"
#include "editor/model/picture_fixture.h"
#include "editor/model/tool.h"
#include "ui/gdiplus_bitmap_resource.h"

#include <QPainter>
#include <QTest>

using namespace fixture;

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;

// Drags a box with a single move, so the press and the release point become its opposite corners.
// The tool has to be set before BeginStroke, and it stays on Box afterwards. The colour is
// whatever m_nBoxColour holds, so a test that needs another one sets it first.
void DragBox(CPicture& picture, QPoint start, QPoint end)
{
    picture.m_nTool = tool::Box;
    picture.BeginStroke(start.x(), start.y());
    picture.ContinueStroke(Qt::NoModifier, end.x(), end.y());
    picture.EndStroke();
}

// A picture whose pixels all differ, so that a shifted source region shows.
std::unique_ptr<CPicture> GradientPicture(int w, int h, QImage::Format format)
{
    // Filled as ARGB32 whatever the wanted format is, and converted only at the end, so the rows
    // of a test start from the same colours. The pixels are opaque, so the premultiplied format
    // changes no channel.
    auto picture = MakePicture(w, h, kWhite, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Red carries the column and green the row, so below 256 a colour tells where it came
            // from: pixel (150, 100) is (150, 100, 250).
            picture->m_pBitmap->setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
        }
    }
    *picture->m_pBitmap = picture->m_pBitmap->convertToFormat(format);
    return picture;
}

// A straight stroke of the pen or the highlighter in the colour of `colour`.
void DrawLine(CPicture& picture, int toolNumber, int colour, QPoint from, QPoint to)
{
    // The tool also picks which colour member is set below: the pen's for Pen, the highlighter's
    // for any other number.
    picture.m_nTool = toolNumber;
    (toolNumber == tool::Pen ? picture.m_nPenColour : picture.m_nHighlightColour) = colour;
    picture.BeginStroke(from.x(), from.y());
    // A press alone leaves the path without points, so this move onto the start records it, and
    // the next one adds the far end. The path then holds exactly the two points.
    picture.ContinueStroke(Qt::NoModifier, from.x(), from.y());
    picture.ContinueStroke(Qt::NoModifier, to.x(), to.y());
    picture.EndStroke();
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table, and the
// slot of the same name without the ending runs once per row. The tests build their own pictures,
// so none depends on what an earlier one left behind.
class TestRender : public QObject
{
    Q_OBJECT

private slots:
    void rendersTheSourceRegionOfAnyCaptureFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("RGB32") << int(QImage::Format_RGB32);
        QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
        QTest::newRow("ARGB32 premultiplied") << int(QImage::Format_ARGB32_Premultiplied);
    }
    void rendersTheSourceRegionOfAnyCaptureFormat()
    {
        QFETCH(int, format);
        auto picture = GradientPicture(300, 200, QImage::Format(format));
        // The box ends at x = 120, left of the region rendered below, which starts at x = 150, so
        // it can't disturb the two corner pixels compared.
        DragBox(*picture, {20, 20}, {120, 80});
        QImage view(100, 60, QImage::Format_ARGB32_Premultiplied);
        view.fill(Qt::transparent);
        QPainter g(&view);
        // The view is 100 x 60 and the source offset is (150, 100), so the view's last pixel (99,
        // 59) shows image pixel (249, 159).
        QVERIFY(picture->Render(g, false, 100, 60, 150, 100, false));
        g.end();
        QCOMPARE(view.pixel(0, 0), qRgb(150, 100, 250));
        QCOMPARE(view.pixel(99, 59), qRgb(249, 159, (249 + 159) % 256));

        // The box drawn at the same place whatever the image format is.
        const QImage whole = RenderWhole(*picture);
        // (70, 20) lies on the box's top edge and must differ from the bitmap; (70, 50) lies
        // inside the box, which has no filling, and must equal it.
        QCOMPARE(whole.pixel(70, 20) == picture->m_pBitmap->pixel(70, 20), false);
        QCOMPARE(whole.pixel(70, 50), picture->m_pBitmap->pixel(70, 50));
    }

    // Markups are drawn in the order they were made: where translucent ones cross, the
    // later colour lies over the earlier one.
    void laterMarkupsLieOnTop_data()
    {
        QTest::addColumn<bool>("boxFirst");
        QTest::newRow("red box, then a blue highlighter") << true;
        QTest::newRow("blue highlighter, then a red box") << false;
    }
    void laterMarkupsLieOnTop()
    {
        QFETCH(bool, boxFirst);
        auto picture = MakePicture(300, 200);
        // Set before either markup is made, because box() may run first or second.
        picture->m_nBoxColour = 2; // red
        // The vertical line at x = 150 crosses the box's top edge at (150, 50), the pixel where
        // the order shows.
        const auto box = [&] { DragBox(*picture, {50, 50}, {250, 150}); };
        const auto line = [&] {
            DrawLine(*picture, tool::Highlighter, 1, {150, 20}, {150, 180}); // blue
        };
        if (boxFirst) {
            box();
            line();
        } else {
            line();
            box();
        }
        // Alpha 0x64 is 100 of 255. Red over white gives about (255, 155, 155); blue over that
        // gives about (94, 94, 194), while the opposite order gives about (194, 94, 94).
        const QRgb red = 0x64FF0000, blue = 0x640000FF;
        const QRgb expected =
            boxFirst ? Over(blue, Over(red, kWhite)) : Over(red, Over(blue, kWhite));
        const QRgb reversed =
            boxFirst ? Over(red, Over(blue, kWhite)) : Over(blue, Over(red, kWhite));
        // Guards the test itself: if both orders gave nearly the same colour, the comparisons
        // below would pass whichever markup lay on top.
        QVERIFY(!Near(expected, reversed, 20));
        // Where the line crosses the box's top edge, on the screen and in the output.
        const QImage shown = RenderWhole(*picture);
        const std::unique_ptr<QImage> output = picture->Flatten(false);
        QVERIFY(output);
        // Screen and output are both checked, since an order kept in one of them alone would save
        // something other than what the user saw.
        QVERIFY(Near(shown.pixel(150, 50), expected, 3));
        QVERIFY(Near(output->pixel(150, 50), expected, 3));
        // Beside the crossing each colour lies alone on the image.
        QVERIFY(Near(output->pixel(100, 50), Over(red, kWhite), 3));
        QVERIFY(Near(output->pixel(150, 100), Over(blue, kWhite), 3));
    }

    // A new picture holds no bitmap. Render has to report that through its result, and Flatten
    // through a null pointer, rather than touch the missing image.
    void renderWithoutAnImageFails()
    {
        CPicture picture;
        QImage view(10, 10, QImage::Format_ARGB32_Premultiplied);
        QPainter g(&view);
        QVERIFY(!picture.Render(g, false, 10, 10, 0, 0, false));
        QCOMPARE(picture.Flatten(false), nullptr);
    }

    void screenShadesOutsideTheCropWithBothHatchColours()
    {
        auto picture = MakePicture(200, 200, 0xFF808080);
        // The crop is dragged from the lower right to the upper left, so its corners have to be
        // put in order before the outside can be told from the inside.
        SetCrop(*picture, {150, 150}, {50, 50});
        const QImage screen = RenderWhole(*picture);
        // Outside: every pixel shaded, some by the dark lines, the rest by the light gaps.
        const QRgb dark = Over(0x7D000000, 0xFF808080);
        const QRgb light = Over(0x7DFFFFFF, 0xFF808080);
        int darkCount = 0, lightCount = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                const QRgb p = screen.pixel(x, y);
                darkCount += Near(p, dark) ? 1 : 0;
                lightCount += Near(p, light) ? 1 : 0;
            }
        }
        // The area has 40 x 40 = 1600 pixels. A sum of exactly 1600 means that none was left
        // unshaded or got some third colour; the two lower limits make sure that both colours
        // really occur.
        QVERIFY2(darkCount > 100 && lightCount > 400 && darkCount + lightCount == 1600,
                 qPrintable(QString("%1 dark, %2 light").arg(darkCount).arg(lightCount)));
        // Inside: untouched; the thin frame lies on the crop's first row and column.
        QCOMPARE(screen.pixel(100, 100), 0xFF808080u);
        // The frame is one pixel wide: it covers row 50 and column 50, and (51, 51) is already
        // plain image.
        QCOMPARE(screen.pixel(51, 51), 0xFF808080u);
        QVERIFY(Near(screen.pixel(100, 50), dark));
        QVERIFY(Near(screen.pixel(50, 100), dark));
        // The output has no shading at all.
        auto output = picture->Flatten(false);
        QVERIFY(output);
        // Output pixel (0, 0) is image pixel (50, 50), the crop's corner, where the screen draws
        // its frame. Plain grey here shows that the frame is left out as well as the hatch.
        QCOMPARE(output->pixel(0, 0), 0xFF808080u);
    }

    // x and count select a run within one row of 64 pixels, and y one of 8 rows, so x + count must
    // not pass 64.
    void shadeSpanMatchesThePaintersShading_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("count");
        // Runs shorter and longer than a group of four, from every phase of the hatch.
        QTest::newRow("one pixel") << 0 << 0 << 1;
        QTest::newRow("three, odd phase") << 5 << 3 << 3;
        QTest::newRow("four") << 0 << 7 << 4;
        QTest::newRow("seven, off the group") << 3 << 1 << 7;
        QTest::newRow("a whole row") << 0 << 6 << 64;
        // 13 + 51 = 64: the run stops exactly at the end of the row, where a group of four too
        // many would write past it.
        QTest::newRow("from the middle to the end") << 13 << 2 << 51;
    }

    // ShadeSpan and DrawShading are two ways to the same shading, and a change to the hatch in one
    // needs the same change in the other. The painter's result serves as the expected value.
    void shadeSpanMatchesThePaintersShading()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, count);
        // Every channel value under both hatch colours; an alpha byte the X server leaves 0.
        QImage source(64, 8, QImage::Format_RGB32);
        for (int row = 0; row < 8; ++row) {
            auto* line = reinterpret_cast<QRgb*>(source.scanLine(row));
            for (int col = 0; col < 64; ++col) {
                // The product wraps around in 32 bits. As the factor is odd, the 512 pixel numbers
                // keep 512 different values in the low 24 bits, so a pixel read from the wrong
                // place shows up.
                line[col] = (quint32(row * 64 + col) * 0x9E3779B9u) & 0x00FFFFFF;
            }
        }
        // The painter's way: the image, then the shading of a crop that lies off the image.
        QImage painted = source.copy();
        {
            QPainter g(&painted);
            CCropper cropper;
            cropper.m_bActive = true;
            // Start and end are the same far point, so the crop covers nothing of the image and
            // the whole 64 x 8 area gets shaded.
            cropper.m_ptStart = cropper.m_ptEnd = QPoint(1000, 1000);
            cropper.DrawShading(g, 0, 0, 64, 8);
        }
        QImage shaded = source.copy();
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        // Both pointers are already moved on by x, so the position is passed separately for the
        // hatch to start in the right phase.
        CCropper::ShadeSpan(in + x, reinterpret_cast<QRgb*>(shaded.scanLine(y)) + x, count, x, y);
        // The whole row is compared, not just the run: pixels before x and from x + count on must
        // still equal the source. Hexadecimal text makes a failure show the channels. For RGB32,
        // pixel() reports full alpha, so only the colours count.
        for (int col = 0; col < 64; ++col) {
            const QRgb expected =
                col >= x && col < x + count ? painted.pixel(col, y) : source.pixel(col, y);
            QCOMPARE(QString::number(shaded.pixel(col, y), 16), QString::number(expected, 16));
        }
    }

    void markupsAreCutAtTheCropEdge()
    {
        auto picture = MakePicture(400, 300);
        SetCrop(*picture, {100, 100}, {300, 200});
        DragBox(*picture, {50, 150}, {250, 250}); // left and bottom edges lie outside
        picture->NoteAt(250, 105);                // fitted inside the crop

        // The same crop without markups, so that whatever differs between the two renderings comes
        // from the box and the note.
        auto plain = MakePicture(400, 300);
        SetCrop(*plain, {100, 100}, {300, 200});
        const QImage screen = RenderWhole(*picture);
        // (50, 175) would lie on the box's left edge and (150, 250) on its bottom edge; both must
        // look as if no box existed.
        const QImage shaded = RenderWhole(*plain);
        // Outside the crop the screen shows only the shading, inside the top edge is drawn.
        QCOMPARE(screen.pixel(50, 175), shaded.pixel(50, 175));
        QCOMPARE(screen.pixel(150, 250), shaded.pixel(150, 250));
        QVERIFY(screen.pixel(150, 150) != kWhite);
        QVERIFY(QRect(100, 100, 200, 100).contains(ChangedArea(screen, shaded)));

        auto output = picture->Flatten(false);
        QVERIFY(output);
        QCOMPARE(output->size(), QSize(200, 100));
        // Output (50, 50) is image (150, 150) on the box's top edge, in the colour a new picture
        // gives to boxes. Output (195, 20) below is image (295, 120).
        QVERIFY(Near(output->pixel(50, 50), Over(0x64FFFF00, kWhite)));
        QCOMPARE(output->pixel(50, 99), kWhite);   // above the bottom edge, cut off
        QVERIFY(output->pixel(195, 20) != kWhite); // the note, moved inside the crop
    }

    void cropOutsideTheImageGivesTransparentStrips()
    {
        auto picture = MakePicture(400, 300, 0xFF204080);
        // The crop runs from -50 to 150 and from -20 to 100, so output (x, y) is image (x - 50, y
        // - 20). Column 49 and row 19 are the last ones off the image; (50, 20) is its first
        // pixel.
        SetCrop(*picture, {-50, -20}, {150, 100});
        auto output = picture->Flatten(false);
        QVERIFY(output);
        QCOMPARE(output->size(), QSize(200, 120));
        QCOMPARE(qAlpha(output->pixel(49, 60)), 0);
        QCOMPARE(qAlpha(output->pixel(100, 19)), 0);
        QCOMPARE(output->pixel(50, 20), 0xFF204080u);
        QCOMPARE(output->pixel(199, 119), 0xFF204080u);

        // Now the far side: output (49, 49) is image (399, 299), the last pixel, and one step
        // right or down is transparent.
        SetCrop(*picture, {350, 250}, {450, 350});
        output = picture->Flatten(false);
        QCOMPARE(output->size(), QSize(100, 100));
        QCOMPARE(output->pixel(49, 49), 0xFF204080u);
        QCOMPARE(qAlpha(output->pixel(50, 49)), 0);
        QCOMPARE(qAlpha(output->pixel(49, 50)), 0);
    }

    void flattenHasTheImageSizeWithoutACrop()
    {
        auto picture = MakePicture(640, 480);
        auto output = picture->Flatten(false);
        QVERIFY(output);
        QCOMPARE(output->size(), QSize(640, 480));
        QCOMPARE(output->format(), QImage::Format_ARGB32_Premultiplied);
    }

    void flattenGivesNothingForAnEmptyRectangle_data()
    {
        QTest::addColumn<QRect>("imageRect");
        QTest::addColumn<QRect>("crop");
        QTest::newRow("empty image rectangle") << QRect(0, 0, 0, 480) << QRect();
        QTest::newRow("negative image rectangle") << QRect(0, 0, 640, -1) << QRect();
        QTest::newRow("crop of zero width") << QRect(0, 0, 640, 480) << QRect(10, 10, 0, 50);
        QTest::newRow("crop of zero height") << QRect(0, 0, 640, 480) << QRect(10, 10, 50, 0);
    }
    void flattenGivesNothingForAnEmptyRectangle()
    {
        QFETCH(QRect, imageRect);
        QFETCH(QRect, crop);
        auto picture = MakePicture(640, 480);
        // Only the rectangle is changed and the bitmap stays 640 x 480, so a null result has to
        // come from the rectangle.
        picture->m_rcImage = imageRect;
        // A QRect is null only when width and height are both 0, so the crops with a single zero
        // side still get set.
        if (!crop.isNull()) {
            // The end corner is the start plus the size, here (10, 60) for the zero width row.
            // QRect::bottomRight() would be one pixel short in both directions.
            SetCrop(*picture, crop.topLeft(), crop.topLeft() + QPoint(crop.width(), crop.height()));
        }
        QCOMPARE(picture->Flatten(false), nullptr);
    }

    void logoGoesIntoTheBottomRightCorner_data()
    {
        QTest::addColumn<QSize>("output");
        QTest::addColumn<QRect>("crop");
        QTest::addColumn<QRect>("logo");
        // 200 / 100 = 2 is not above 292 / 42 = 6: width 200, height 42 * 200 / 292 = 28.
        QTest::newRow("1000 x 500") << QSize(1000, 500) << QRect() << QRect(790, 462, 200, 28);
        // 400 / 20 = 20 is above 6: height 20, width 292 * 20 / 42 = 139.
        QTest::newRow("wide and low") << QSize(2000, 100) << QRect() << QRect(1851, 70, 139, 20);
        // 40 / 5 = 8 and 30 / 5 = 6; 8 / 6 = 1 is not above 6, so the width is 8 and the height 42
        // * 8 / 292 = 1. With ten pixels kept free, x = 40 - 8 - 10 = 22 and y = 30 - 1 - 10 = 19.
        QTest::newRow("small") << QSize(40, 30) << QRect() << QRect(22, 19, 8, 1);
        // The crop leaves an output of 1000 x 500, so the logo sits where it does in the first
        // row: it is placed by the output's size, not the image's.
        QTest::newRow("in the crop")
            << QSize(1200, 700) << QRect(100, 100, 1000, 500) << QRect(790, 462, 200, 28);
    }
    void logoGoesIntoTheBottomRightCorner()
    {
        QFETCH(QSize, output);
        QFETCH(QRect, crop);
        QFETCH(QRect, logo);
        CGdiPlusBitmapResource artwork;
        if (!artwork.Load(386)) {
            QSKIP("logo artwork (PNG 386) is not built into this tree");
        }
        // The expected rectangles are worked out from 292 x 42; artwork of another size would make
        // them wrong.
        QCOMPARE(artwork.m_pBitmap->size(), QSize(292, 42));
        auto picture = MakePicture(output.width(), output.height());
        if (!crop.isNull()) {
            SetCrop(*picture, crop.topLeft(), crop.topLeft() + QPoint(crop.width(), crop.height()));
        }
        auto plain = picture->Flatten(false);
        auto marked = picture->Flatten(true);
        QVERIFY(plain && marked);
        // The two outputs differ only in the logo flag, so the area that changed is the logo
        // itself.
        const QRect changed = ChangedArea(*plain, *marked);
        // Drawn over most of its rectangle, and nowhere else.
        QVERIFY(changed.width() > logo.width() / 2 && changed.height() >= logo.height() / 2);
        QVERIFY2(logo.contains(changed), qPrintable(QString("%1,%2 %3x%4")
                                                        .arg(changed.x())
                                                        .arg(changed.y())
                                                        .arg(changed.width())
                                                        .arg(changed.height())));
        // Half transparent: nothing is fully covered.
        for (int y = changed.top(); y <= changed.bottom(); ++y) {
            for (int x = changed.left(); x <= changed.right(); ++x) {
                // On white, a black pixel at half strength still leaves red at about 127, so a
                // lower value would mean stronger cover.
                QVERIFY(qRed(marked->pixel(x, y)) >= 127);
            }
        }
    }

    void outputUnderFivePixelsHighGetsNoLogo()
    {
        // In the whole-number fifths used by the logo rows, 4 / 5 is 0, which leaves no height for
        // a logo. The output must then equal the plain one in all pixels.
        auto picture = MakePicture(1000, 4);
        auto plain = picture->Flatten(false);
        auto marked = picture->Flatten(true);
        QVERIFY(plain && marked);
        QCOMPARE(*marked, *plain);
    }
};

// Supplies main() and runs the class. The moc include after it is needed because a Q_OBJECT class
// is declared in a source file.
QTEST_MAIN(TestRender)
#include "tst_render.moc"
