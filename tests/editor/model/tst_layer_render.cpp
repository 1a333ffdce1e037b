// The canvas's markup layer renders again only what a change touched, and the flattened
// output is drawn in one go: both must stay pixel for pixel what the straightforward full
// rendering draws, after every step of every scene.
#include "editor/model/box.h"
#include "editor/model/markup_layer.h"
#include "editor/model/note.h"
#include "editor/model/path.h"
#include "editor/model/picture_fixture.h"
#include "editor/model/stamp.h"
#include "editor/model/tool.h"

#include <QPainter>
#include <QTest>
#include <functional>
#include <random>

using namespace fixture;

namespace {

// The constants are used throughout the scenes below, so a smaller picture would push fixed points
// such as (500, 380) or the stamp at (630, 390) off it.
const QSize kPicture(640, 400);
// The layer reaches past the picture's far edges, as far as panning shows.
const QSize kExtent(640 + 16, 400 + 16);

// The reference: every settled markup drawn in order onto a fresh transparent layer.
QImage FullLayer(const CPicture& picture)
{
    // The layer has the extent's size, 656 x 416, and not the picture's 640 x 400, so that markups
    // hanging over the right and bottom edges are compared there too.
    QImage layer(kExtent, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so without this fill the comparison would fail at
    // random.
    layer.fill(Qt::transparent);
    QPainter g(&layer);
    g.setRenderHint(QPainter::Antialiasing);
    // Settled markups are the first SettledCount() entries of m_markups. The loop goes by index
    // because a stroke still being drawn may follow them.
    for (size_t i = 0; i < picture.SettledCount(); ++i) {
        picture.m_markups[i]->Draw(g, 0, 0);
    }
    return layer;
}

// The reference output: the image, cut at the crop, and every markup drawn over it.
QImage FullOutput(const CPicture& picture)
{
    // Unlike FullLayer, this reference draws all of m_markups, including a stroke still in
    // progress, and starts from the image and not from a transparent layer.
    const bool cropped = picture.IsCropActive();
    const QRect crop = cropped ? picture.m_pCropper->GetRect() : picture.m_rcImage;
    QImage output(crop.size(), QImage::Format_ARGB32_Premultiplied);
    output.fill(Qt::transparent);
    QPainter g(&output);
    g.setRenderHint(QPainter::Antialiasing);
    g.drawImage(QPoint(0, 0), *picture.m_pBitmap, crop);
    if (cropped) {
        g.setClipRect(QRect(QPoint(0, 0), crop.size()));
    }
    for (const auto& markup : picture.m_markups) {
        // Passing the crop's corner shifts each markup by it: with a crop starting at (80, 60), a
        // point at (100, 100) lands on (20, 40) of the output.
        markup->Draw(g, crop.x(), crop.y());
    }
    return output;
}

// Where two images differ, for the failure message.
QString Difference(const QImage& a, const QImage& b)
{
    // ChangedArea walks the size of the first image, so both images must be of one size.
    const QRect area = ChangedArea(a, b);
    return QStringLiteral("differs within (%1, %2) %3 x %4")
        .arg(area.x())
        .arg(area.y())
        .arg(area.width())
        .arg(area.height());
}

// Draws one stroke through the same calls a mouse drag makes. The tool and its colour are set
// before BeginStroke, and any tool but the pen puts the colour in the highlighter's field. The
// list of points must not be empty, since front() is read from it.
void Line(CPicture& p, int toolNumber, int colour, std::vector<QPoint> points)
{
    p.m_nTool = toolNumber;
    (toolNumber == tool::Pen ? p.m_nPenColour : p.m_nHighlightColour) = colour;
    p.BeginStroke(points.front().x(), points.front().y());
    for (const QPoint& point : points) {
        // The loop repeats the first point after BeginStroke, so even a list of one point makes a
        // move.
        p.ContinueStroke(Qt::NoModifier, point.x(), point.y());
    }
    p.EndStroke();
}

// A box needs one move to get its second corner; without ContinueStroke it would stay invisible.
void Box(CPicture& p, int colour, QPoint from, QPoint to)
{
    p.m_nTool = tool::Box;
    p.m_nBoxColour = colour;
    p.BeginStroke(from.x(), from.y());
    p.ContinueStroke(Qt::NoModifier, to.x(), to.y());
    p.EndStroke();
}

// Clicks at a point and writes into the note found there. NoteAt returns an older note when one
// lies under the point, so a call does not necessarily add a markup, and it returns null for a
// click outside the crop.
CNote* Note(CPicture& p, QPoint at, const QString& text)
{
    CNote* note = p.NoteAt(at.x(), at.y());
    if (note) { // none outside the crop
        note->SetText(text);
        if (note != p.m_markups.back().get()) {
            p.MarkupsChanged(note->Bounds()); // an older note was hit: its text changed
        }
    }
    return note;
}

// A note's text and size changed in place, as the note editing changes them.
void Grow(CPicture& p, CNote* note, int lines)
{
    // The old bounds are taken before anything changes, because the reported area must cover both
    // where the note was and where it is now. A 40 px note at the picture's bottom grown by 3 is
    // 88 px high, so its top moves from 360 to 312 to end at row 400.
    const QRect before = note->Bounds();
    note->m_rcNote.setHeight(note->m_rcNote.height() + 16 * lines);
    note->SetText(note->GetText() + QStringLiteral("\nmore"));
    note->FitInside();
    p.MarkupsChanged(before.united(note->Bounds()));
}

// Removes markups from the end of the list, one call each, so that every removal is a change of
// its own for the layer to follow.
void Undo(CPicture& p, int times)
{
    for (int i = 0; i < times; ++i) {
        p.DeleteNewestMarkup();
    }
}

// Markups of every kind strewn over the picture, overlapping, some past its edges.
void Strew(CPicture& p, int count, unsigned seed)
{
    // A fixed seed gives the same markups in each run of one build, so a failing scene can be
    // repeated.
    std::mt19937 random(seed);
    // Starting points run from 20 px before the picture to 20 px past it. At x = 660 they even lie
    // beyond the layer, which is 656 px wide.
    std::uniform_int_distribution<int> x(-20, kPicture.width() + 20),
        y(-20, kPicture.height() + 20);
    // Colours go up to 5, one past the palette's last index 4, so black for an unknown index is
    // drawn as well.
    std::uniform_int_distribution<int> step(-30, 30), colour(0, 5);
    for (int i = 0; i < count; ++i) {
        const QPoint at(x(random), y(random));
        // Each run of five makes a highlighter line, a pen line, a box, a note and a stamp, in
        // this order. Scenes that pick a markup by index rely on it: index 2 is the first box.
        switch (i % 5) {
        case 0:
        case 1: {
            std::vector<QPoint> points{at};
            for (int k = 0; k < 12; ++k) {
                // Each point starts from the one before, so the line is a random walk of 13 points
                // that often crosses itself and may leave the picture.
                points.push_back(points.back() + QPoint(step(random), step(random)));
            }
            Line(p, i % 5 == 0 ? tool::Highlighter : tool::Pen, colour(random), points);
            break;
        }
        case 2:
            // Steps can be negative, so some boxes are dragged up or to the left, by at most 90 px
            // across and 60 px down.
            Box(p, colour(random), at, at + QPoint(step(random) * 3, step(random) * 2));
            break;
        case 3:
            // This adds nothing when the point is outside the crop or on an older note, so Strew
            // may leave fewer markups than count.
            Note(p, at, QStringLiteral("note %1 with words that wrap").arg(i));
            break;
        default:
            // In this branch i is 4, 9, 14 and so on, and i % 3 gives 1, 0, 2 in turn, which
            // covers all three stamp kinds.
            p.AddStamp(at.x(), at.y(), i % 3);
            break;
        }
    }
}

using Step = std::function<void(CPicture&)>;

} // namespace

// Qt Test stores column values in a QVariant, which needs the type declared. The macro has to
// stand outside any namespace and ahead of the first addColumn or QFETCH of this type.
Q_DECLARE_METATYPE(std::vector<Step>)

class TestLayerRender : public QObject
{
    Q_OBJECT

private slots:
    // Each row is a scene given as a list of steps. The test compares after every step, so
    // whatever must be checked on its own needs a step of its own.
    void layerAndOutputMatchTheFullRendering_data()
    {
        QTest::addColumn<std::vector<Step>>("steps");
        const auto highlights = [](CPicture& p) {
            for (int i = 0; i < 6; ++i) {
                // All six lines end at (60, 300) and pass near the same points, so their
                // translucent colours pile up there and the drawing order shows in the pixels.
                Line(p, tool::Highlighter, i % 4,
                     {{40 + 30 * i, 40}, {300, 200 + 10 * i}, {60, 300}});
            }
        };
        QTest::newRow("pen lines, then undone one by one")
            << std::vector<Step>{[](CPicture& p) {
                                     Line(p, tool::Pen, 2, {{10, 10}, {200, 150}});
                                 },
                                 [](CPicture& p) {
                                     Line(p, tool::Pen, 3, {{10, 150}, {200, 10}});
                                 },
                                 [](CPicture& p) { Undo(p, 1); }, [](CPicture& p) { Undo(p, 1); }};
        // Indices count what is left: after the first line is gone, m_markups[2] is the fourth one
        // drawn. Two lines remain at the end.
        QTest::newRow("overlapping highlighters, the lowest removed") << std::vector<Step>{
            highlights, [](CPicture& p) { p.DeleteMarkup(p.m_markups.front().get()); },
            [](CPicture& p) { p.DeleteMarkup(p.m_markups[2].get()); },
            [](CPicture& p) { Undo(p, 2); }};
        QTest::newRow("boxes, tiny and folded back, under a highlighter")
            << std::vector<Step>{[](CPicture& p) {
                                     Box(p, 4, {100, 100}, {300, 250});
                                     Box(p, 2, {120, 120}, {121, 121});
                                     Box(p, 3, {200, 80}, {198, 300});
                                     Line(p, tool::Highlighter, 1, {{90, 110}, {320, 240}});
                                 },
                                 [](CPicture& p) { p.DeleteMarkup(p.m_markups[1].get()); },
                                 [](CPicture& p) { p.DeleteMarkup(p.m_markups[0].get()); }};
        // The first step leaves the highlighter at index 0, the bottom note at 1, the upper note
        // at 2 and the pen line at 3. The casts to CNote in the later steps depend on this order.
        QTest::newRow("notes: written, grown, moved up at the bottom, removed")
            << std::vector<Step>{
                   [](CPicture& p) {
                       Line(p, tool::Highlighter, 0, {{100, 350}, {400, 390}});
                       Note(p, {150, 390}, QStringLiteral("at the bottom"));
                       Note(p, {300, 100}, QStringLiteral("a note"));
                       Line(p, tool::Pen, 2, {{120, 340}, {500, 380}});
                   },
                   [](CPicture& p) { Grow(p, static_cast<CNote*>(p.m_markups[1].get()), 3); },
                   [](CPicture& p) { Grow(p, static_cast<CNote*>(p.m_markups[2].get()), 1); },
                   [](CPicture& p) { p.DeleteMarkup(p.m_markups[1].get()); }};
        QTest::newRow("stamps over lines and a note, undone")
            << std::vector<Step>{highlights,
                                 [](CPicture& p) {
                                     Note(p, {200, 150}, QStringLiteral("stamped"));
                                     p.AddStamp(220, 160, CStamp::Approved);
                                     p.AddStamp(330, 200, CStamp::Rejected);
                                     // The centre lies 10 px from both far edges, so the stamp
                                     // hangs over the picture's corner into the rest of the layer.
                                     p.AddStamp(630, 390, CStamp::Tested);
                                 },
                                 [](CPicture& p) { Undo(p, 2); },
                                 [](CPicture& p) { p.DeleteMarkup(p.m_markups[6].get()); }};
        // The crop is set before the markups are made, because notes get their limits from it when
        // they are created.
        QTest::newRow("cropped, markups cut at the crop")
            << std::vector<Step>{[](CPicture& p) {
                                     SetCrop(p, {80, 60}, {420, 300});
                                     Strew(p, 25, 7);
                                 },
                                 [](CPicture& p) { Undo(p, 5); },
                                 [](CPicture& p) { p.DeleteMarkup(p.m_markups[3].get()); }};
        QTest::newRow("a stroke in progress stays off the layer")
            << std::vector<Step>{highlights,
                                 [](CPicture& p) {
                                     // No EndStroke follows, so the box stays in m_markups without
                                     // being settled: the layer must leave it out while the output
                                     // reference draws it. The next step's two deletions take this
                                     // box and then the last highlighter.
                                     p.m_nTool = tool::Box;
                                     p.BeginStroke(50, 50);
                                     p.ContinueStroke(Qt::NoModifier, 250, 250);
                                 },
                                 [](CPicture& p) { Undo(p, 2); }};
        QTest::newRow("many markups, undone in runs, more added between")
            << std::vector<Step>{[](CPicture& p) { Strew(p, 120, 1); },
                                 [](CPicture& p) { Undo(p, 1); },
                                 [](CPicture& p) { Undo(p, 17); },
                                 [](CPicture& p) { Strew(p, 10, 2); },
                                 [](CPicture& p) {
                                     for (int i = 0; i < 20; ++i) {
                                         // The list closes up after each deletion, so position 3i
                                         // holds what was at 4i: every fourth markup goes. The
                                         // last one reads index 57 after 19 removals, so at least
                                         // 77 markups must be there beforehand.
                                         p.DeleteMarkup(p.m_markups[size_t(i * 3)].get());
                                     }
                                 },
                                 [](CPicture& p) { Undo(p, 60); },
                                 [](CPicture& p) { Undo(p, 40); }};
        QTest::newRow("the newest note reopened, grown while open, closed")
            << std::vector<Step>{[](CPicture& p) {
                                     Strew(p, 20, 9);
                                     Note(p, {300, 200}, QStringLiteral("newest"));
                                 },
                                 [](CPicture& p) {
                                     // The cast holds as long as the click at (300, 200) met no
                                     // strewn note and made a new one. Otherwise the last markup
                                     // would be the stamp from i = 19, so check this when changing
                                     // the seed or the point.
                                     auto* note = static_cast<CNote*>(p.m_markups.back().get());
                                     p.OpenNote(note);
                                     note->SetText(QString());
                                     note->m_rcNote.setHeight(120);
                                 },
                                 [](CPicture& p) {
                                     auto* note = static_cast<CNote*>(p.m_markups.back().get());
                                     // The text and height set while the note is open are not
                                     // reported through MarkupsChanged; closing the note must be
                                     // enough to bring them into the layer.
                                     note->SetText(QStringLiteral("grown\nwhile\nopen"));
                                     p.CloseNote();
                                 },
                                 [](CPicture& p) { Undo(p, 1); }};
        QTest::newRow("a change the layer is not told the area of")
            << std::vector<Step>{[](CPicture& p) { Strew(p, 30, 3); },
                                 [](CPicture& p) {
                                     // The box's corner is moved behind the picture's back, and
                                     // MarkupsChanged without a rectangle tells the layer that
                                     // something changed but not where.
                                     static_cast<CBox*>(p.m_markups[2].get())->m_ptEnd +=
                                         QPoint(40, 40);
                                     p.MarkupsChanged();
                                 },
                                 [](CPicture& p) { Undo(p, 3); }};
    }
    void layerAndOutputMatchTheFullRendering()
    {
        QFETCH(std::vector<Step>, steps);
        auto picture = MakePicture(kPicture.width(), kPicture.height());
        for (int y = 0; y < kPicture.height(); ++y) {
            for (int x = 0; x < kPicture.width(); ++x) {
                // The pattern differs from pixel to pixel, so an output cut at a wrong offset
                // shows up, which a plain colour would hide.
                picture->m_pBitmap->setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
            }
        }
        // One layer lives through all the steps. A new one for each step would render afresh and
        // leave the partial updates untested.
        CMarkupLayer layer;
        int n = 0;
        for (const Step& step : steps) {
            step(*picture);
            ++n;
            if (picture->SettledCount() == 0) {
                // With no settled markup the layer hands out a null image, which could not be
                // compared with a transparent one of full size.
                QVERIFY(layer.Update(*picture, kExtent).isNull());
                continue;
            }
            const QImage& shown = layer.Update(*picture, kExtent);
            const QImage expected = FullLayer(*picture);
            // The comparison is exact, with no tolerance: a seam one shade off at the border of a
            // redrawn area is a failure.
            QVERIFY2(shown == expected, qPrintable(QStringLiteral("layer, step %1: ").arg(n) +
                                                   Difference(shown, expected)));
            const std::unique_ptr<QImage> output = picture->Flatten(false);
            QVERIFY(output);
            const QImage reference = FullOutput(*picture);
            QVERIFY2(*output == reference, qPrintable(QStringLiteral("output, step %1: ").arg(n) +
                                                      Difference(*output, reference)));
        }
    }

    // A growing change log is trimmed: a layer left far behind renders afresh.
    void layerFarBehindRendersAfresh()
    {
        auto picture = MakePicture(kPicture.width(), kPicture.height());
        Strew(*picture, 40, 5);
        CMarkupLayer layer;
        // This first update brings the layer up to date, so that the 1500 changes below are what
        // it lags behind.
        layer.Update(*picture, kExtent);
        CNote* note = Note(*picture, {100, 100}, QStringLiteral("x"));
        for (int i = 0; i < 1500; ++i) {
            // The text differs in each round, so a layer that missed the last changes would show
            // another number than 1499.
            note->SetText(QString::number(i));
            picture->MarkupsChanged(note->Bounds());
        }
        QVERIFY(layer.Update(*picture, kExtent) == FullLayer(*picture));
    }

    // A picture opened again renders its markups in bands on several threads: the same
    // layer as one rendering of the whole, and later changes go on from it as from any.
    void primedLayerMatchesTheFullRendering_data()
    {
        QTest::addColumn<bool>("stamps");
        QTest::newRow("lines, boxes and notes, in bands") << false;
        QTest::newRow("with stamps, in one") << true;
    }

    void primedLayerMatchesTheFullRendering()
    {
        QFETCH(bool, stamps);
        auto picture = MakePicture(kPicture.width(), kPicture.height());
        std::mt19937 random(11);
        std::uniform_int_distribution<int> x(-20, kPicture.width() + 20),
            y(-20, kPicture.height() + 20), step(-60, 60);
        for (int i = 0; i < 150; ++i) {
            const QPoint at(x(random), y(random));
            std::vector<QPoint> points{at};
            for (int k = 0; k < 8; ++k) {
                points.push_back(points.back() + QPoint(step(random), step(random)));
            }
            switch (i % 3) {
            case 0:
                // In this branch i is a multiple of 3 and so alternates between even and odd,
                // giving highlighter and pen in turn.
                Line(*picture, i % 2 ? tool::Pen : tool::Highlighter, i % 5, points);
                break;
            case 1:
                Box(*picture, i % 5, at, points.back());
                break;
            default:
                Note(*picture, at, QStringLiteral("note %1 with words that wrap").arg(i));
                break;
            }
        }
        if (stamps) {
            // The stamp comes last, so it lies on top of everything and is the first one the later
            // Undo takes away.
            picture->AddStamp(300, 200, CStamp::Rejected);
        }
        CMarkupLayer layer;
        const QImage& primed = layer.Prime(*picture, kExtent);
        QVERIFY2(primed == FullLayer(*picture),
                 qPrintable(Difference(primed, FullLayer(*picture))));
        // The same layer carries on after Prime: five markups go, and a box almost as large as the
        // picture is added, so that the changes cross wherever bands may have met.
        Undo(*picture, 5);
        Box(*picture, 1, {10, 10}, {600, 380});
        const QImage& updated = layer.Update(*picture, kExtent);
        QVERIFY2(updated == FullLayer(*picture),
                 qPrintable(Difference(updated, FullLayer(*picture))));
    }
};

// The macro makes the application object that Qt needs for fonts before any note is drawn. The moc
// file is included after it because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestLayerRender)
#include "tst_layer_render.moc"
