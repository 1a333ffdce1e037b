// The editor toolbar on a real X server (Xvfb with openbox, started by the CTest fixture):
// real key presses and mouse clicks through xdotool, menus, focus, the window manager's
// move, and the screen beneath the toolbar's corners.

#include "editor/drawing_wnd.h"
#include "editor/fs_toolbar.h"
#include "editor/image_picture_source.h"
#include "editor/model/tool.h"
#include "editor/tool_cursor.h"
#include "editor/toolbar_editor.h"
#include "editor/toolbar_host.h"
#include "platform/profile/profile.h"
#include "settings/build_config.h"
#include "settings/profile_keys.h"
#include "support/fake_xdg_open.h"
#include "ui/cursor_resources.h"
#include "ui/gresource.h"
#include "x11/x_tools.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// Drives the toolbar, which runs in this same process, with input from a separate program, so
// every step has to go back to the event loop before its effect can be checked. The small helpers
// at the top send that input and read the result from the screen. The tests build an Editor whose
// capture is filled with kDesktop: a pixel near that colour shows the capture, one far from it
// shows something drawn above. Stored settings a test relies on must be written before its Editor
// is built.
const QColor kDesktop(200, 30, 160);

// Runs xdotool and lets the events it made arrive.
void Xdo(const QStringList& arguments, int settle = 150)
{
    // execute blocks until xdotool has exited and handles no Qt events meanwhile; the qWait after
    // it runs the event loop that delivers the input.
    QProcess::execute(QStringLiteral("xdotool"), arguments);
    QTest::qWait(settle);
}

void MoveTo(const QPoint& global)
{
    Xdo({"mousemove", QString::number(global.x()), QString::number(global.y())});
}

void ClickAt(const QPoint& global)
{
    MoveTo(global);
    Xdo({"click", "1"}, 300);
}

// Clicks the button at `button`, which opens a menu in a loop of its own; once the menu
// shows, `inMenu` runs and gives the point of the menu to click (or none, to close it).
void ClickIntoMenu(const QPoint& button, const std::function<QPoint(QMenu*)>& inMenu)
{
    // The lambda and its timer copies hold references to these locals, so this function must not
    // return while a poll is still pending. Polling gives up after 200 tries 50 ms apart, about 10
    // s, which is inside the 15 s wait below.
    bool done = false;
    int tries = 0;
    std::function<void()> poll;
    poll = [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            if (++tries < 200) {
                QTimer::singleShot(50, poll);
            } else {
                done = true;
            }
            return;
        }
        done = true;
        if (!QTest::qWaitForWindowExposed(menu)) {
            qWarning("menu not exposed");
        }
        QTest::qWait(200); // painted
        const QPoint choice = inMenu(menu);
        // A null QPoint is (0, 0), so that screen position cannot be chosen. Closing the menu ends
        // its loop and lets the ClickAt below return.
        if (choice.isNull()) {
            menu->close();
            return;
        }
        // Plain execute instead of Xdo: waiting here would handle the click, and close the menu,
        // inside this timer callback. The click is handled once the callback has returned to the
        // menu's loop.
        QProcess::execute(QStringLiteral("xdotool"),
                          {"mousemove", QString::number(choice.x()), QString::number(choice.y())});
        QProcess::execute(QStringLiteral("xdotool"), {"click", "1"});
    };
    // Armed before the click, because ClickAt does not come back while the menu's own loop runs;
    // the timer fires inside that loop.
    QTimer::singleShot(50, poll);
    ClickAt(button);
    if (!QTest::qWaitFor([&done] { return done; }, 15000)) {
        qWarning("no menu opened");
    }
    QTest::qWait(300);
}

void Key(const QString& keys)
{
    // The keys go to whichever window has the X focus, so a test first activates the window it
    // means.
    Xdo({"key", keys}, 300);
}

// The window's place on the screen as the X server has it (xwininfo is the oracle).
QPoint XPosition(QWidget* window)
{
    const QString info = Run(QStringLiteral("xwininfo"), {"-id", QString::number(window->winId())});
    return {Field(info, "Absolute upper-left X"), Field(info, "Absolute upper-left Y")};
}

QColor ScreenPixel(const QPoint& global)
{
    // Window 0 is the whole screen, so this reads what is visible at the point, whichever window
    // drew it, and not the toolbar's own rendering.
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, global.x(), global.y(), 1, 1)
        .toImage()
        .pixelColor(0, 0);
}

// The editor: a full-screen window with the canvas over a capture of a plain desktop, and
// the toolbar above it. Tool changes on the canvas come back to the toolbar, as the editor
// window passes them on.
struct Editor : ToolbarEditor
{
    Editor()
        : ToolbarEditor(Filled(QGuiApplication::primaryScreen()->size(), kDesktop)),
          filter(host.accelerators)
    {
        canvas.setGeometry(QRect(QPoint(0, 0), QGuiApplication::primaryScreen()->size()));
        window.showFullScreen();
        if (!QTest::qWaitForWindowExposed(&window)) {
            qWarning("editor not exposed");
        }
        // Set before the connection below, whose slot reads picture.
        picture = canvas.CapturePicture(3, true);
        QObject::connect(&canvas, &CDrawingWnd::ToolChanged, &canvas, [this] {
            if (toolbar) {
                toolbar->SelectTool(picture->m_nTool);
            }
        });
        Open();
    }
    // The toolbar goes before the accelerator filter, as the editor's does.
    ~Editor()
    {
        // A destructor's body runs before its members are destroyed, so filter is still alive
        // here. In tests where the toolbar has already closed, the pointer is null and delete does
        // nothing.
        delete toolbar;
        toolbar = nullptr;
    }

    void Open()
    {
        OpenToolbar();
        if (!QTest::qWaitForWindowExposed(toolbar)) {
            qWarning("toolbar not exposed");
        }
        QTest::qWait(300); // placed and painted
    }

    bool Close()
    {
        const bool closed = CloseToolbar(2000);
        QTest::qWait(200);
        return closed;
    }

    QPoint Centre(int id) const
    {
        // Worked out anew on each call, so it stays right after the toolbar has moved. The id must
        // belong to a button of the toolbar, as the result is used unchecked.
        StyleButton* button = Button(id);
        return button->mapToGlobal(button->rect().center());
    }
    // A point of the toolbar's own background, below the crop button.
    QPoint Background() const
    {
        // Dialog units are turned into pixels with the template's font, so the point keeps its
        // place in the layout whatever the font's size in pixels. The drag test needs a spot that
        // is not a button.
        const CDialogUnits du(CDialogUnits::TemplateFont(8));
        return toolbar->mapToGlobal(QPoint(du.X(118), du.Y(52)));
    }

    CAcceleratorFilter filter;
};

// Compares channel by channel and ignores alpha. With tolerance 3, (203, 28, 160) is near
// kDesktop, while (204, 30, 160) is not, since red is off by 4.
bool Near(QColor a, QColor b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TestX11Toolbar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!SessionDisplay().isEmpty(), "no X session: run the x11 fixture");
    }

    void init()
    {
        ClearTestProfile();
        MoveTo({5, 5});
    }

    void freshProfileStandsAtTheTemplatePlaceAboveTheEditor()
    {
        Editor e;
        const CDialogUnits du(CDialogUnits::TemplateFont(8));
        QCOMPARE(XPosition(e.toolbar), QPoint(du.X(100), du.Y(10)));
        QVERIFY(e.Button(CFSToolbar::kIdHighlighter)->isChecked());
        QVERIFY(e.Button(CFSToolbar::kIdHighlighterColour)->isVisible());
        QVERIFY(!e.Button(CFSToolbar::kIdBoxColour)->isVisible());
        QCOMPARE(e.picture->m_nHighlightColour, 2);
        QCOMPARE(e.picture->m_nBoxColour, 3);
        // Above the full-screen editor: its buttons show on the screen.
        const QColor onScreen = ScreenPixel(e.Centre(CFSToolbar::kIdSend));
        // Beneath the editor this pixel would read as kDesktop; at least one channel must differ
        // by more than 40.
        QVERIFY(!Near(onScreen, kDesktop, 40));
    }

    // Without a compositor the corners are cut from the window: the capture shows there.
    void cornersShowTheDesktopBeneath()
    {
        Editor e;
        const QPoint origin = XPosition(e.toolbar);
        const QSize size = e.toolbar->size();
        for (const QPoint& corner :
             {QPoint(0, 0), QPoint(size.width() - 1, 0), QPoint(0, size.height() - 1),
              QPoint(size.width() - 1, size.height() - 1)}) {
            QVERIFY2(Near(ScreenPixel(origin + corner), kDesktop),
                     qPrintable(ScreenPixel(origin + corner).name()));
        }
        // The counterpart to the corners: without it, a toolbar that never showed would pass the
        // loop above.
        const QColor middle = ScreenPixel(origin + QPoint(size.width() / 2, size.height() - 4));
        QVERIFY(!Near(middle, kDesktop, 40));
    }

    // Real key presses over the editor: Ctrl+Z takes back a crop and then a box, Ctrl+Y
    // and Ctrl+Shift+Z bring them back in the order they were made.
    void undoAndRedoByRealKeys()
    {
        Store(settings::kTool, tool::Box);
        Editor e;
        const auto drag = [](QPoint from, QPoint to) {
            MoveTo(from);
            Xdo({"mousedown", "1"});
            MoveTo((from + to) / 2);
            MoveTo(to);
            Xdo({"mouseup", "1"}, 300);
        };
        const bool presetActive = e.picture->IsCropActive();
        const QRect preset = e.picture->m_pCropper->GetRect();
        drag({300, 300}, {400, 380});
        QTRY_COMPARE(e.picture->m_markups.size(), size_t(1));
        e.toolbar->SelectTool(tool::Crop);
        drag({200, 200}, {700, 600});
        QTRY_COMPARE(e.picture->m_pCropper->GetRect(), QRect(200, 200, 500, 400));
        QTRY_COMPARE(e.picture->m_nTool, int(tool::Box));

        e.window.activateWindow();
        e.canvas.setFocus();
        QTRY_VERIFY(e.canvas.hasFocus());
        Key("ctrl+z");
        QTRY_COMPARE(e.picture->IsCropActive(), presetActive);
        if (presetActive) {
            QCOMPARE(e.picture->m_pCropper->GetRect(), preset);
        }
        QCOMPARE(e.picture->m_markups.size(), size_t(1));
        Key("ctrl+z");
        QTRY_VERIFY(e.picture->m_markups.empty());
        Key("ctrl+y");
        QTRY_COMPARE(e.picture->m_markups.size(), size_t(1));
        QCOMPARE(e.picture->IsCropActive(), presetActive);
        Key("ctrl+shift+z");
        QTRY_VERIFY(e.picture->IsCropActive());
        QCOMPARE(e.picture->m_pCropper->GetRect(), QRect(200, 200, 500, 400));
        QVERIFY(!e.picture->CanRedo());
    }

    void ctrlRHidesBothDropDownsAndLeavesTheStoredTool()
    {
        Store(settings::kTool, tool::Box);
        Editor e;
        QVERIFY(e.Button(CFSToolbar::kIdBoxColour)->isVisible());
        // The shortcut has to arrive while the canvas has the focus, not the toolbar, hence the
        // wait before the key.
        e.window.activateWindow();
        e.canvas.setFocus();
        QTRY_VERIFY(e.canvas.hasFocus());
        Key("ctrl+r");
        QTRY_COMPARE(e.picture->m_nTool, int(tool::Crop));
        QVERIFY(e.Button(CFSToolbar::kIdCrop)->isChecked());
        QVERIFY(!e.Button(CFSToolbar::kIdHighlighterColour)->isVisible());
        QVERIFY(!e.Button(CFSToolbar::kIdBoxColour)->isVisible());
        // Crop is a passing choice: the picture uses it, but the profile keeps Box, which the
        // canvas returns to after the drag.
        QCOMPARE(Stored(settings::kTool), int(tool::Box));

        // One crop drag, and the canvas goes back to the box; the toolbar follows.
        MoveTo({400, 400});
        Xdo({"mousedown", "1"});
        MoveTo({500, 480});
        MoveTo({600, 560});
        Xdo({"mouseup", "1"}, 300);
        QTRY_COMPARE(e.picture->m_nTool, int(tool::Box));
        QVERIFY(e.Button(CFSToolbar::kIdBox)->isChecked());
        QVERIFY(!e.Button(CFSToolbar::kIdCrop)->isChecked());
        QVERIFY(e.Button(CFSToolbar::kIdBoxColour)->isVisible());
    }

    void blueHighlighterTurnsRedFromItsDropDown()
    {
        // The profile holds 352 where the picture holds index 1; picking red below must change
        // both, to 360 and 2.
        Store(settings::kHighlightColour, 352);
        Editor e;
        QCOMPARE(e.picture->m_nHighlightColour, 1);
        CMenuCH& menu = e.toolbar->HighlighterMenu();
        QAction* red = menu.actions().at(2);
        QCOMPARE(menu.ItemOf(red)->text, QStringLiteral("370"));
        QMenu* shown = nullptr;
        ClickIntoMenu(e.Centre(CFSToolbar::kIdHighlighterColour), [&](QMenu* popup) {
            // Kept for a check after the menu has closed, because QCOMPARE returns without a value
            // on failure and cannot stand in a lambda that returns a QPoint.
            shown = popup;
            return menu.mapToGlobal(menu.actionGeometry(red).center());
        });
        QCOMPARE(shown, &menu);
        QTRY_COMPARE(Stored(settings::kHighlightColour), 360);
        QCOMPARE(e.picture->m_nHighlightColour, 2);
        const QCursor expected = cursor_resources::Load(ToolCursorId(tool::Highlighter, 2));
        QCOMPARE(e.canvas.cursor().pixmap().toImage(), expected.pixmap().toImage());
    }

    void escapeClosesAndEnterDoesNothing()
    {
        Editor e;
        ClickAt(e.Centre(CFSToolbar::kIdUndo)); // the keyboard goes to the toolbar
        QTRY_VERIFY(e.toolbar->isActiveWindow());
        Key("Return");
        Key("KP_Enter");
        // Key has already waited 300 ms after each press, so an effect of Enter would show by now.
        QVERIFY(!QApplication::activePopupWidget());
        QCOMPARE(e.host.cancels, 0);
        QVERIFY(!(e.toolbar == nullptr));
        Key("Escape");
        QTRY_COMPARE(e.host.cancels, 1);
        QTRY_VERIFY((e.toolbar == nullptr));
    }

    void cancelButtonCloses()
    {
        Editor e;
        ClickAt(e.Centre(CFSToolbar::kIdCancel));
        QTRY_COMPARE(e.host.cancels, 1);
        QTRY_VERIFY((e.toolbar == nullptr));
    }

    void helpAndSettingsCloseAfterOpeningTheirPage()
    {
        // Has to exist before Help is clicked, as it records the address that gets opened.
        FakeXdgOpen opener;
        {
            Editor e;
            ClickAt(e.Centre(CFSToolbar::kIdHelp));
            QTRY_COMPARE(e.host.calls, QStringList({"cancel"}));
            QCOMPARE(opener.Opened(), QStringList({QString::fromUtf8(build_config::kSupportUrl)}));
            QTRY_VERIFY((e.toolbar == nullptr));
        }
        {
            Editor e;
            ClickAt(e.Centre(CFSToolbar::kIdSettings));
            QTRY_COMPARE(e.host.calls, QStringList({"login", "cancel"}));
            QTRY_VERIFY((e.toolbar == nullptr));
        }
    }

    void twelveProjectsGiveTwelveItemsAndTheLastThreeDoNothing()
    {
        Editor e;
        QStringList names = {"Email"};
        for (int i = 2; i <= 12; ++i) {
            names << QStringLiteral("Project %1").arg(i);
        }
        auto projects = Projects(names);
        e.toolbar->FillProjectMenu(projects.get());
        CMenuCH& menu = e.toolbar->ProjectMenu();
        // Three of the idle items come first and a working one last, so a single entry in sent
        // proves that only index 1 had an effect.
        for (int index : {9, 10, 11, 1}) {
            QImage shown;
            int items = 0;
            ClickIntoMenu(e.Centre(CFSToolbar::kIdSend), [&](QMenu* popup) {
                if (popup != &menu) {
                    // Closes a wrong menu without a choice; items stays 0 and the count check
                    // below fails.
                    return QPoint();
                }
                items = menu.actions().size();
                // Nothing highlighted yet: "Email" shows the envelope, faded on grey.
                const QRect item = menu.actionGeometry(menu.actions().at(0));
                const QPoint at = menu.mapToGlobal(item.topLeft());
                shown = QGuiApplication::primaryScreen()
                            ->grabWindow(0, at.x(), at.y(), item.width(), item.height())
                            .toImage();
                return menu.mapToGlobal(menu.actionGeometry(menu.actions().at(index)).center());
            });
            QCOMPARE(items, 12);
            QTRY_VERIFY(!QApplication::activePopupWidget());
            QTest::qWait(100);

            QImage expected(shown.size(), QImage::Format_RGB32);
            expected.fill(QColor(235, 235, 235));
            {
                GResource envelope;
                QVERIFY(envelope.Load(377, QStringLiteral("PNG")));
                QPainter painter(&expected);
                painter.setOpacity(0.5);
                painter.drawImage(QPoint(0, 0), *envelope.m_pBitmap);
            }
            int wrong = 0;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    // Adds one for each pixel with a channel off by more than 3.
                    wrong += !Near(shown.pixelColor(x, y), expected.pixelColor(x, y));
                }
            }
            // expected takes its size from shown, so the size needs a check of its own: an empty
            // grab would have no wrong pixels.
            QCOMPARE(shown.size(), QSize(92, 38));
            QCOMPARE(wrong, 0);
        }
        QCOMPARE(e.host.sent.size(), size_t(1));
        QCOMPARE(e.host.sent[0], (*projects)[1].get());
    }

    // A place stored on a larger screen (or a monitor since removed) would put the toolbar
    // where nothing shows it: it opens at the template's place instead.
    void placeBeyondTheScreenFallsBackToTheTemplatePlace()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        Store(settings::kToolbarLeft, screen.right() + 200);
        Store(settings::kToolbarTop, screen.bottom() + 100);
        Editor e;
        const CDialogUnits du(CDialogUnits::TemplateFont(8));
        QCOMPARE(XPosition(e.toolbar), QPoint(du.X(100), du.Y(10)));
        QVERIFY(!Near(ScreenPixel(e.Centre(CFSToolbar::kIdCancel)), kDesktop, 40));
    }

    void toolbarReopensWhereItWasDragged()
    {
        Editor e;
        const QPoint before = XPosition(e.toolbar);
        const QPoint grab = e.Background();
        MoveTo(grab);
        Xdo({"mousedown", "1"}, 400);
        // Five moves of (30, 24) add up to (150, 120), the offset expected of the window, of the
        // stored position and of the reopened toolbar.
        for (int step = 1; step <= 5; ++step) {
            MoveTo(grab + QPoint(30 * step, 24 * step));
        }
        Xdo({"mouseup", "1"}, 400);
        QTRY_COMPARE(XPosition(e.toolbar), before + QPoint(150, 120));
        // The position is read from the profile only once the toolbar has closed.
        QVERIFY(e.Close());
        QCOMPARE(Stored(settings::kToolbarLeft), before.x() + 150);
        QCOMPARE(Stored(settings::kToolbarTop), before.y() + 120);
        e.Open();
        QCOMPARE(XPosition(e.toolbar), before + QPoint(150, 120));
    }
};

int main(int argc, char** argv)
{
    // The display comes from the fixture, which picks a free one when the tests run.
    qputenv("DISPLAY", SessionDisplay().toLocal8Bit());
    // Qt reads this while QApplication is constructed, so both variables must be set before that.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestX11Toolbar test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11_toolbar.moc"
