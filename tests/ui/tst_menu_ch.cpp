/*
 * Checks a popup menu whose items are pictures from the program's resources: their size, their
 * painting, their names and marks, and how they are chosen. The painting tests load the same
 * picture on their own, work out the colour a pixel should have from the picture's alpha and the
 * ground beneath, and count the pixels in a grab of the menu that differ. The size is set on the
 * menu before an item is appended, since an item keeps the values in force at that moment. Tests
 * that look at pixels or press keys open the menu first.
 */
#include "ui/gresource.h"
#include "ui/menu_ch.h"

#include <QApplication>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QTest>
#include <QToolTip>

namespace {

constexpr QRgb kGrey = 0xFFEBEBEB;

// Gives a null image when the load fails. Mismatches takes such an image as a picture with nothing
// drawn, so a caller that expects a picture has to check for null first.
QImage Resource(int id)
{
    GResource resource;
    return resource.Load(id, QStringLiteral("PNG"))
               ? resource.m_pBitmap->convertToFormat(QImage::Format_ARGB32)
               : QImage();
}

// Source pixel `p` at half opacity over opaque `under`.
QRgb HalfOver(QRgb p, QRgb under)
{
    // Half of the picture's own alpha. An opaque black pixel over the grey 235 gives 0 + 117.5,
    // and the 0.5 added before the cut to int rounds it to 118.
    const double a = qAlpha(p) / 255.0 * 0.5;
    auto mix = [a](int top, int bottom) { return int(top * a + bottom * (1.0 - a) + 0.5); };
    return qRgb(mix(qRed(p), qRed(under)), mix(qGreen(p), qGreen(under)),
                mix(qBlue(p), qBlue(under)));
}

// Source pixel at its own alpha over opaque `under`: alpha 255 gives the source, alpha 0 gives
// `under` unchanged, and a red of 200 at alpha 128 over 100 gives 150.
QRgb FullOver(QRgb p, QRgb under)
{
    const double a = qAlpha(p) / 255.0;
    auto mix = [a](int top, int bottom) { return int(top * a + bottom * (1.0 - a) + 0.5); };
    return qRgb(mix(qRed(p), qRed(under)), mix(qGreen(p), qGreen(under)),
                mix(qBlue(p), qBlue(under)));
}

// The slack takes up rounding in the painter that differs from the sums above: 118 against 120
// passes, 121 does not. Alpha is not compared.
bool Near(QRgb a, QRgb b, int tolerance = 2)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Item rectangles are used as pixel positions in this image, which holds at a device pixel ratio
// of 1.
QImage Shown(QMenu& menu)
{
    return menu.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Compares the item's pixels with what the picture gives, through `blend`.
int Mismatches(const QImage& shown, const QRect& item, const QImage& picture,
               QRgb (*blend)(QRgb, QRgb), QRgb under)
{
    int wrong = 0;
    for (int y = 0; y < item.height(); ++y) {
        for (int x = 0; x < item.width(); ++x) {
            // Beyond the picture's edge the source counts as clear, so the blend gives the bare
            // ground there. A null picture has no width, which makes the whole item bare ground.
            const QRgb source = x < picture.width() && y < picture.height() ? picture.pixel(x, y)
                                                                            : qRgba(0, 0, 0, 0);
            if (!Near(shown.pixel(item.x() + x, item.y() + y), blend(source, under))) {
                ++wrong;
            }
        }
    }
    return wrong;
}

} // namespace

class TestMenuCH : public QObject
{
    Q_OBJECT

private:
    // What lies under a selected item, the menu's own panel: shown where the item's
    // picture is fully transparent.
    static QRgb Panel(const QImage& shown, const QRect& item, const QImage& picture)
    {
        // The colour is read from the grab at the first clear spot in row order, so no style's
        // panel colour is written into the test. The grab has to be taken while this item is
        // selected, or the spot would show the grey.
        for (int y = 0; y < item.height(); ++y) {
            for (int x = 0; x < item.width(); ++x) {
                if (x >= picture.width() || y >= picture.height() ||
                    qAlpha(picture.pixel(x, y)) == 0) {
                    return shown.pixel(item.x() + x, item.y() + y);
                }
            }
        }
        return 0xFFFFFFFF; // no such place: the panel does not show
    }

    void Open(CMenuCH& menu)
    {
        // popup() returns at once, where exec() would hold the test until the menu closed. The
        // wait after it lets the window appear before a test grabs it or sends keys.
        menu.popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
    }

private slots:
    void textBeforeTheTabIsTheImageAfterItTheAccelerator()
    {
        CMenuCH menu;
        menu.m_nItemWidth = 35;
        menu.m_nItemHeight = 33;
        QAction* plain = menu.AppendPictureItem(QStringLiteral("367"), 32785);
        // Changing the width after the first item shows that an item takes its size when appended:
        // the first stays at 35 and the next gets 92.
        menu.m_nItemWidth = 92;
        // The first tab alone splits the text; the second stays inside the accelerator.
        QAction* tabbed = menu.AppendPictureItem(QStringLiteral("368\tCtrl+X\tmore"), 32786);
        QAction* longText = menu.AppendPictureItem(QString(200, QLatin1Char('9')), 1);
        QCOMPARE(menu.ItemOf(plain)->text, QStringLiteral("367"));
        QCOMPARE(menu.ItemOf(plain)->accelerator, QString());
        QCOMPARE(menu.ItemOf(plain)->width, 35);
        QCOMPARE(menu.ItemOf(tabbed)->text, QStringLiteral("368"));
        QCOMPARE(menu.ItemOf(tabbed)->accelerator, QStringLiteral("Ctrl+X\tmore"));
        QCOMPARE(menu.ItemOf(tabbed)->width, 92);
        QCOMPARE(menu.ItemOf(tabbed)->height, 33);
        QCOMPARE(menu.ItemOf(longText)->text.size(), 127);
        QCOMPARE(CMenuCH::CommandOf(tabbed), 32786);
    }

    void itemsHaveTheirSizeAndSeparatorsSixPixels()
    {
        CMenuCH menu;
        menu.m_nItemWidth = 92;
        menu.m_nItemHeight = 38;
        QAction* first = menu.AppendPictureItem(QStringLiteral("377"), 1);
        QAction* separator = menu.addSeparator();
        QAction* second = menu.AppendPictureItem(QStringLiteral("381"), 2);
        Open(menu);
        QCOMPARE(menu.actionGeometry(first).size(), QSize(92, 38));
        QCOMPARE(menu.actionGeometry(second).size(), QSize(92, 38));
        QCOMPARE(menu.actionGeometry(separator).height(), CMenuCH::kSeparatorHeight);
    }

    // The style sizes the item its option was made for, whichever option was made last.
    void styleSizesTheItemItsOptionNames()
    {
        struct Menu : CMenuCH
        {
            using CMenuCH::initStyleOption;
        } menu;
        menu.m_nItemWidth = 35;
        menu.m_nItemHeight = 33;
        QAction* small = menu.AppendPictureItem(QStringLiteral("367"), 1);
        menu.m_nItemWidth = 92;
        menu.m_nItemHeight = 38;
        QAction* large = menu.AppendPictureItem(QStringLiteral("377"), 2);
        QStyleOptionMenuItem first, second;
        // Both options exist before either is measured. A style that went by the item prepared
        // last would give 92 x 38 for the first as well.
        menu.initStyleOption(&first, small);
        menu.initStyleOption(&second, large);
        QStyle* style = menu.style();
        QCOMPARE(style->sizeFromContents(QStyle::CT_MenuItem, &first, QSize(), &menu),
                 QSize(35, 33));
        QCOMPARE(style->sizeFromContents(QStyle::CT_MenuItem, &second, QSize(), &menu),
                 QSize(92, 38));
    }

    void pictureIsFadedOnGreyUntilSelectedAndCutAtTheItemsEdges_data()
    {
        QTest::addColumn<int>("image");
        QTest::addColumn<QSize>("item");
        // 56 x 33 swatch in a 35 x 33 item: cut at the right edge.
        QTest::newRow("colour swatch") << 367 << QSize(35, 33);
        // 109 x 37 target in a 92 x 38 item: cut at the right, grey below the picture.
        QTest::newRow("send target") << 377 << QSize(92, 38);
    }
    void pictureIsFadedOnGreyUntilSelectedAndCutAtTheItemsEdges()
    {
        QFETCH(int, image);
        QFETCH(QSize, item);
        CMenuCH menu;
        menu.m_nItemWidth = item.width();
        menu.m_nItemHeight = item.height();
        // One picture in both items lets a single grab show the selected and the faded look side
        // by side.
        QAction* first = menu.AppendPictureItem(QString::number(image), 1);
        QAction* second = menu.AppendPictureItem(QString::number(image), 2);
        Open(menu);
        const QImage picture = Resource(image);
        QVERIFY(!picture.isNull());

        // Highlight the first, then move to the second: each is full while highlighted and
        // faded again afterwards.
        QTest::keyClick(&menu, Qt::Key_Down);
        QTRY_COMPARE(menu.activeAction(), first);
        QImage shown = Shown(menu);
        const QRgb panel = Panel(shown, menu.actionGeometry(first), picture);
        // If panel and grey were the same colour, the clear parts of the picture could not tell
        // the two states apart.
        QVERIFY(panel != kGrey);
        QCOMPARE(Mismatches(shown, menu.actionGeometry(first), picture, FullOver, panel), 0);
        QCOMPARE(Mismatches(shown, menu.actionGeometry(second), picture, HalfOver, kGrey), 0);

        QTest::keyClick(&menu, Qt::Key_Down);
        QTRY_COMPARE(menu.activeAction(), second);
        shown = Shown(menu);
        QCOMPARE(Mismatches(shown, menu.actionGeometry(first), picture, HalfOver, kGrey), 0);
        QCOMPARE(Mismatches(shown, menu.actionGeometry(second), picture, FullOver, panel), 0);
    }

    void textThatIsNoNumberDrawsNoPicture()
    {
        CMenuCH menu;
        QAction* word = menu.AppendPictureItem(QStringLiteral("red"), 1);
        QAction* other = menu.AppendPictureItem(QStringLiteral("367"), 2);
        Open(menu);
        const QImage empty;
        QImage shown = Shown(menu);
        QCOMPARE(Mismatches(shown, menu.actionGeometry(word), empty, HalfOver, kGrey), 0);
        // Selected, it draws nothing: the menu's panel shows, not the grey.
        menu.setActiveAction(word);
        shown = Shown(menu);
        const QRect item = menu.actionGeometry(word);
        // Whatever is at the corner serves as the panel colour, and the rest of the item must
        // match it, so anything drawn on part of the item is counted.
        const QRgb panel = shown.pixel(item.topLeft());
        QVERIFY(panel != kGrey);
        QCOMPARE(Mismatches(shown, item, empty, FullOver, panel), 0);
        // The counter-check: an item with a picture must differ from bare grey, or the zeros above
        // would prove nothing.
        QVERIFY(Mismatches(shown, menu.actionGeometry(other), empty, HalfOver, kGrey) > 0);
    }

    void keyboardChoosesAnItem()
    {
        CMenuCH menu;
        menu.AppendPictureItem(QStringLiteral("367"), 32785);
        menu.AppendPictureItem(QStringLiteral("368"), 32786);
        menu.AppendPictureItem(QStringLiteral("370"), 32787);
        Open(menu);
        QSignalSpy triggered(&menu, &QMenu::triggered);
        // Three steps down reach the third item and one up returns to the second, whose command is
        // 32786.
        QTest::keyClick(&menu, Qt::Key_Down);
        QTest::keyClick(&menu, Qt::Key_Down);
        QTest::keyClick(&menu, Qt::Key_Down);
        QTest::keyClick(&menu, Qt::Key_Up);
        QTest::keyClick(&menu, Qt::Key_Return);
        QCOMPARE(triggered.count(), 1);
        QCOMPARE(CMenuCH::CommandOf(triggered.at(0).at(0).value<QAction*>()), 32786);
    }

    // Items that share one picture carry their name: drawn on the picture and as the
    // tooltip, so that they can be told apart.
    void captionTellsItemsWithTheSamePictureApart()
    {
        CMenuCH menu;
        menu.m_nItemWidth = 92;
        menu.m_nItemHeight = 38;
        // Relative to the item: columns 30 to 88 and rows 4 to 32, inside the 92 x 38 of the item.
        const QRect nameArea(30, 4, 59, 29);
        QAction* plain = menu.AppendPictureItem(QStringLiteral("382"), 1);
        QAction* named =
            menu.AppendPictureItem(QStringLiteral("382"), 2, QStringLiteral("Docs"), nameArea);
        const QString longName = QStringLiteral("A project with a very long name indeed");
        QAction* elided = menu.AppendPictureItem(QStringLiteral("382"), 3, longName, nameArea);
        QAction* banded = menu.AppendPictureItem(QStringLiteral("382"), 4, QStringLiteral("Docs"));
        Open(menu);
        QCOMPARE(named->toolTip(), QStringLiteral("Docs"));
        QCOMPARE(elided->toolTip(), longName);

        menu.setActiveAction(named);
        const QImage shown = Shown(menu);
        const QRect a = menu.actionGeometry(plain);
        const QRect b = menu.actionGeometry(named);
        const QRect c = menu.actionGeometry(elided);
        const QRect d = menu.actionGeometry(banded);
        // The badge stays as it is; the name is what differs.
        menu.setActiveAction(plain);
        const QImage plainSelected = Shown(menu);
        // Columns 0 to 27 lie left of the name's area. Each item is taken from the grab in which
        // it is selected, so both have the same ground.
        QCOMPARE(shown.copy(b.x(), b.y(), 28, b.height()),
                 plainSelected.copy(a.x(), a.y(), 28, a.height()));
        QVERIFY(shown.copy(b) != plainSelected.copy(a));
        QVERIFY(shown.copy(c) != shown.copy(d));
        // Dark letters on a light card, inside the name's area: readable.
        int dark = 0;
        for (int y = nameArea.top(); y <= nameArea.bottom(); ++y) {
            for (int x = nameArea.left(); x <= nameArea.right(); ++x) {
                dark += qGray(shown.pixel(b.x() + x, b.y() + y)) < 80;
            }
        }
        QVERIFY(dark > 10);

        // A picture without a name has no tooltip: its text is only the image's id.
        QHelpEvent none(QEvent::ToolTip, a.center(), menu.mapToGlobal(a.center()));
        // The nameless item goes first, as a tooltip already on screen for the other would make
        // this check fail.
        QApplication::sendEvent(&menu, &none);
        QVERIFY(!QToolTip::isVisible());
        QHelpEvent help(QEvent::ToolTip, b.center(), menu.mapToGlobal(b.center()));
        QApplication::sendEvent(&menu, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Docs"));
    }

    // A marked item looks unavailable (its picture grey, fainter) and says why under its
    // name, yet stays an item like the others: enabled, and chosen by the keyboard.
    void markedItemIsGreyedWithItsWordUnderTheName()
    {
        CMenuCH menu;
        menu.m_nItemWidth = 92;
        menu.m_nItemHeight = 38;
        const QRect nameArea(30, 4, 59, 29);
        QAction* named =
            menu.AppendPictureItem(QStringLiteral("382"), 1, QStringLiteral("Docs"), nameArea);
        QAction* marked =
            menu.AppendPictureItem(QStringLiteral("382"), 2, QStringLiteral("Docs"), nameArea);
        menu.MarkItem(marked, QStringLiteral("offline"));
        Open(menu);
        QCOMPARE(menu.ItemOf(marked)->marker, QStringLiteral("offline"));
        QCOMPARE(marked->toolTip(), QStringLiteral("Docs (offline)"));
        QCOMPARE(named->toolTip(), QStringLiteral("Docs"));
        QVERIFY(marked->isEnabled());

        // The gap between the strongest and weakest channel: 0 for grey, 90 for (200, 120, 110).
        // Fading over grey halves it, to 45 here, still above the 40 asked of the plain badge.
        const auto saturation = [](QRgb p) {
            return std::max({qRed(p), qGreen(p), qBlue(p)}) -
                   std::min({qRed(p), qGreen(p), qBlue(p)});
        };
        for (QAction* selected : {named, marked}) {
            menu.setActiveAction(selected);
            const QImage shown = Shown(menu);
            const QRect a = menu.actionGeometry(named);
            const QRect b = menu.actionGeometry(marked);
            // The badge left of the name: coloured on the plain item, grey on the marked one.
            int colouredPlain = 0;
            int colouredMarked = 0;
            for (int y = 0; y < a.height(); ++y) {
                for (int x = 0; x < 28; ++x) {
                    colouredPlain += saturation(shown.pixel(a.x() + x, a.y() + y)) > 40;
                    colouredMarked += saturation(shown.pixel(b.x() + x, b.y() + y)) > 8;
                }
            }
            QVERIFY(colouredPlain > 20);
            QCOMPARE(colouredMarked, 0);
            // The word in red letters under the name, on the lower half of the card.
            int red = 0;
            // The centre of rows 4 to 32 is 18, so this scans rows 18 to 32.
            for (int y = nameArea.center().y(); y <= nameArea.bottom(); ++y) {
                for (int x = nameArea.left(); x <= nameArea.right(); ++x) {
                    const QRgb p = shown.pixel(b.x() + x, b.y() + y);
                    // Red has to lead both other channels by more than 25: (150, 100, 90) counts,
                    // and a dark grey letter of the name does not.
                    red += qRed(p) - std::max(qGreen(p), qBlue(p)) > 25;
                }
            }
            QVERIFY2(red > 10, qPrintable(QString::number(red)));
        }

        QSignalSpy chosen(&menu, &QMenu::triggered);
        menu.setActiveAction(named);
        // Down must land on the marked item, not pass over it as a menu may do with a disabled
        // one.
        QTest::keyClick(&menu, Qt::Key_Down);
        QTRY_COMPARE(menu.activeAction(), marked);
        QTest::keyClick(&menu, Qt::Key_Return);
        QTRY_COMPARE(chosen.size(), 1);
        QCOMPARE(chosen[0][0].value<QAction*>(), marked);
    }

    void removingAllItemsEmptiesTheMenu()
    {
        CMenuCH menu;
        menu.AppendPictureItem(QStringLiteral("377"), 1);
        menu.AppendPictureItem(QStringLiteral("381"), 2);
        menu.RemoveAllItems();
        QVERIFY(menu.actions().isEmpty());
        // One action, not three, and a command of 3 show that the first two are gone from the menu
        // and that it can be filled again.
        QAction* again = menu.AppendPictureItem(QStringLiteral("376"), 3);
        QCOMPARE(menu.actions().size(), 1);
        QCOMPARE(CMenuCH::CommandOf(again), 3);
    }
};

QTEST_MAIN(TestMenuCH)
#include "tst_menu_ch.moc"
