/*
 * Paints a button in each of its states into a transparent image and compares the result with a
 * stored picture or with one computed by Expected. Resource and Rendered both return straight
 * ARGB32 images, and MaxDifference reduces a comparison to one number. Further tests send mouse
 * events to check the hot state, the tooltip, double clicks and an attached menu whose choices
 * reach a RecordingTarget. MakeButton puts each button on a shown page, which cleanup deletes
 * after every run.
 */
#include "ui/command_target.h"
#include "ui/gresource.h"
#include "ui/menu_ch.h"
#include "ui/style_button.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

namespace {

// Straight (not premultiplied) colour of every pixel, for comparing by channel.
QImage Straight(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage Resource(int id)
{
    GResource resource;
    return resource.Load(id, QStringLiteral("PNG")) ? Straight(*resource.m_pBitmap) : QImage();
}

// What the button shows, over a transparent surface.
QImage Rendered(QWidget& button)
{
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the widget's background, so pixels the button does not paint
    // stay transparent and can be checked as such.
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return Straight(image);
}

int Brighter(int channel)
{
    // Five percent more contrast plus five percent of full scale: 100 becomes 118 and 0 becomes
    // 13. High values pass 255 and are clamped, so white stays white.
    return std::clamp(int((channel / 255.0 * 1.05 + 0.05) * 255.0 + 0.5), 0, 255);
}

// The largest difference of any channel over the whole image; sizes must match.
int MaxDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) {
        // Larger than any possible channel difference, so a wrong size fails whatever limit the
        // caller uses.
        return 256;
    }
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // Premultiplied: the colour of a nearly transparent pixel weighs little.
            const QRgb p = qPremultiply(a.pixel(x, y));
            const QRgb q = qPremultiply(b.pixel(x, y));
            worst = std::max({worst, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                              std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

// The expected look of a one-image button, made from the image by the rules of each state.
QImage Expected(const QImage& image, const QString& state)
{
    QImage expected(image.size(), QImage::Format_ARGB32);
    // Starting out transparent matters for the pressed state, where the shift leaves the first row
    // and column empty.
    expected.fill(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            QRgb out = p;
            if (state == "hot") {
                out = qRgba(Brighter(qRed(p)), Brighter(qGreen(p)), Brighter(qBlue(p)), qAlpha(p));
            } else if (state == "checked") {
                // Weighted brightness, rounded: a pure green of 200 gives 118. Alpha is kept, so
                // the outline of the image does not change.
                const int grey = int(0.3 * qRed(p) + 0.59 * qGreen(p) + 0.11 * qBlue(p) + 0.5);
                out = qRgba(grey, grey, grey, qAlpha(p));
            } else if (state == "pressed") {
                // The last row and column would land outside the image after the shift, so they
                // are dropped.
                if (x + 1 >= image.width() || y + 1 >= image.height()) {
                    continue;
                }
                expected.setPixel(x + 1, y + 1, p);
                // Skips the common write below, which would put a pixel at the unshifted place and
                // overwrite one already moved there.
                continue;
            }
            expected.setPixel(x, y, out);
        }
    }
    return expected;
}

// Keeps the ids in order of arrival, so a doubled or stray command shows up as well as a wrong
// one.
class RecordingTarget : public ICommandTarget
{
public:
    bool OnCommand(int id) override
    {
        commands.push_back(id);
        return true;
    }
    std::vector<int> commands;
};

void SetState(StyleButton& button, const QString& state)
{
    // Has to come first: QAbstractButton ignores setChecked(true) on a button that is not
    // checkable.
    button.setCheckable(true);
    button.setChecked(state == "checked");
    button.setDown(state == "pressed");
    button.SetHot(state == "hot");
}

} // namespace

class TestStyleButton : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> m_page;

    StyleButton* MakeButton(QSize size)
    {
        // Deletes the previous page and its button, so a pointer from an earlier call is dead
        // after this.
        m_page = std::make_unique<QWidget>();
        m_page->resize(300, 200);
        auto* button = new StyleButton(m_page.get());
        button->setGeometry(QRect(QPoint(20, 20), size));
        m_page->show();
        if (!QTest::qWaitForWindowExposed(m_page.get())) {
            qWarning("page not exposed");
        }
        return button;
    }

private slots:
    // Qt Test calls this after each test function and each data row, even when a check has ended
    // it early.
    void cleanup() { m_page.reset(); }

    void fourImageLookShowsTheStateImage_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("image");
        QTest::newRow("normal") << "normal" << 373;
        QTest::newRow("hot") << "hot" << 375;
        QTest::newRow("pressed") << "pressed" << 372;
        QTest::newRow("checked") << "checked" << 374;
        // Checked wins over pressed and hot, pressed over hot.
        QTest::newRow("checked and pressed") << "checked+pressed" << 374;
        QTest::newRow("pressed and hot") << "pressed+hot" << 372;
    }
    void fourImageLookShowsTheStateImage()
    {
        QFETCH(QString, state);
        QFETCH(int, image);
        StyleButton* button = MakeButton(QSize(56, 54));
        // The order is normal, hot, pressed, checked, as the rows above pair them with these ids.
        button->SetImages(373, 375, 372, 374);
        button->setCheckable(true);
        button->setChecked(state.contains("checked"));
        button->setDown(state.contains("pressed"));
        button->SetHot(state.contains("hot"));
        // The button has the size of the pictures, so nothing is scaled and the match must be
        // exact.
        QCOMPARE(MaxDifference(Rendered(*button), Resource(image)), 0);
    }

    void oneImageLookDerivesEveryState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("normal") << "normal";
        QTest::newRow("hot: brighter") << "hot";
        QTest::newRow("pressed: shifted by (1, 1)") << "pressed";
        QTest::newRow("checked: grey") << "checked";
    }
    void oneImageLookDerivesEveryState()
    {
        QFETCH(QString, state);
        StyleButton* button = MakeButton(QSize(30, 31));
        button->SetImage(291);
        SetState(*button, state);
        // One step of rounding through premultiplied colour.
        QVERIFY(MaxDifference(Rendered(*button), Expected(Resource(291), state)) <= 2);
        if (state != "normal") {
            // Makes sure that a derived state is clearly different from the plain image, so a
            // button that ignores its state cannot pass.
            QVERIFY(MaxDifference(Rendered(*button), Resource(291)) > 10);
        }
    }

    void imageShrinksIntoASmallerButtonAndNeverGrows()
    {
        StyleButton* small = MakeButton(QSize(28, 27));
        small->SetImages(373, 375, 372, 374);
        const QImage halved =
            Resource(373).scaled(28, 27, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The button is exactly half of 56 x 54. The limit is wide because smooth scaling inside
        // the painter need not match scaled() pixel for pixel.
        QVERIFY(MaxDifference(Rendered(*small), halved) <= 24);

        StyleButton* large = MakeButton(QSize(80, 70));
        large->SetImages(373, 375, 372, 374);
        const QImage shown = Rendered(*large);
        // The picture keeps its size and sits at the top left. The two points checked next lie to
        // its right and below it, where the button must stay transparent.
        QCOMPARE(MaxDifference(shown.copy(0, 0, 56, 54), Resource(373)), 0);
        QCOMPARE(qAlpha(shown.pixel(70, 30)), 0);
        QCOMPARE(qAlpha(shown.pixel(30, 60)), 0);
    }

    void settingImagesAgainReplacesThem()
    {
        StyleButton* button = MakeButton(QSize(56, 54));
        // Ten calls in all: each style must still hold one panel with one layer, where adding
        // instead of replacing would pile them up. The second set is applied last, so 300 is the
        // normal image at the end.
        for (int i = 0; i < 5; ++i) {
            button->SetImages(295, 297, 298, 296);
            button->SetImages(300, 302, 299, 301);
        }
        for (const Style* style : {&button->NormalStyle(), &button->HotStyle(),
                                   &button->PressedStyle(), &button->CheckedStyle()}) {
            QCOMPARE(style->Panels().size(), size_t(1));
            QCOMPARE(style->Panels()[0].m_layers.size(), size_t(1));
        }
        QCOMPARE(MaxDifference(Rendered(*button), Resource(300)), 0);
    }

    void mouseOverMakesItHotAndShowsTheTooltipAfterTwoSeconds()
    {
        StyleButton* button = MakeButton(QSize(56, 54));
        button->SetImages(373, 375, 372, 374);
        button->SetTooltipText(QStringLiteral("Send"), true);
        // Starts outside the button, which begins at (20, 20), so that the next move is a real
        // entry.
        QTest::mouseMove(m_page.get(), QPoint(5, 5));
        QVERIFY(!button->IsHot());
        QTest::mouseMove(button, QPoint(10, 10));
        QTRY_VERIFY_WITH_TIMEOUT(button->IsHot(), 50);
        QTRY_COMPARE_WITH_TIMEOUT(button->CurrentStyle(), &button->HotStyle(), 100);
        // The tooltip must still be hidden after one second and appear within the three that
        // follow, which leaves slow machines some room.
        QTest::qWait(1000);
        QVERIFY(!QToolTip::isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 3000);
        QCOMPARE(QToolTip::text(), QStringLiteral("Send"));

        QTest::mouseMove(m_page.get(), QPoint(250, 150));
        QTRY_VERIFY(!button->IsHot());
        QTRY_COMPARE(button->CurrentStyle(), &button->NormalStyle());
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    void emptyTooltipTextChangesNothing()
    {
        StyleButton* button = MakeButton(QSize(30, 31));
        button->SetTooltipText(QStringLiteral("Help"), true);
        // An empty text is ignored and does not clear the tooltip, so "Help" stays.
        button->SetTooltipText(QString(), true);
        QCOMPARE(button->TooltipText(), QStringLiteral("Help"));
    }

    void doubleClickCountsAsTwoClicks()
    {
        StyleButton* button = MakeButton(QSize(56, 54));
        button->SetImages(373, 375, 372, 374);
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        const QPointF at(10, 10);
        const QPointF global = button->mapToGlobal(at);
        // In a double click the second press arrives as MouseButtonDblClick. Two clicks are
        // counted only if the button treats that event like a press.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            // The held buttons are those after the event, so a release reports none.
            QMouseEvent event(type, at, global, Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(button, &event);
        }
        QCOMPARE(clicks.count(), 2);
    }

    void attachedMenuPostsExactlyOneCommandPerChoice_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<std::vector<int>>("posted");
        QTest::newRow("first item")
            << QList<int>{Qt::Key_Down, Qt::Key_Return} << std::vector<int>{501};
        QTest::newRow("second item")
            << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Return} << std::vector<int>{502};
        QTest::newRow("dismissed") << QList<int>{Qt::Key_Escape} << std::vector<int>{};
    }
    void attachedMenuPostsExactlyOneCommandPerChoice()
    {
        QFETCH(QList<int>, keys);
        QFETCH(std::vector<int>, posted);
        StyleButton* button = MakeButton(QSize(47, 39));
        button->SetImages(373, 375, 372, 374);
        QMenu carrier;
        CMenuCH items;
        items.AppendPictureItem(QStringLiteral("367"), 501);
        items.AppendPictureItem(QStringLiteral("368"), 502);
        items.setTitle(QStringLiteral(" "));
        // The button gets the carrier, not the items. One Down and Return must already post 501,
        // so what pops up has to be the submenu and not the carrier's blank entry.
        carrier.addMenu(&items);
        RecordingTarget owner;
        button->AttachMenu(&carrier, &owner);

        QPoint shownAt;
        // The position is checked right after mouseClick, so the menu must open and close within
        // that call; the keys therefore come from a timer that fires while it is open.
        QTimer::singleShot(200, this, [&] {
            QWidget* popup = QApplication::activePopupWidget();
            // Without a popup `shownAt` stays at (0, 0), and the position check below is what
            // reports it.
            if (!popup) {
                return;
            }
            shownAt = popup->pos();
            for (int key : keys) {
                QTest::keyClick(popup, Qt::Key(key));
            }
        });
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // The menu opens with its top left corner at the button's lower left corner.
        QCOMPARE(shownAt, button->mapToGlobal(QPoint(0, button->height())));
        // Gives posted commands time to arrive, including a second one that should not be there.
        QTest::qWait(50);
        QCOMPARE(owner.commands, posted);
        QVERIFY(button->hasFocus());
    }
};

QTEST_MAIN(TestStyleButton)
#include "tst_style_button.moc"
