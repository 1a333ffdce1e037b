/*
 * Drives a CFSToolbar through clicks, keys, menu choices and command numbers, and checks what that
 * does to the picture, the canvas, the stored settings and the host's record of calls. Each test
 * builds an Editor, whose constructor captures a picture and then opens the toolbar, so values a
 * test wants the toolbar to find must be stored before that. The profile is state the tests share,
 * and it is cleared before each of them. Where a click opens a menu, a timer set beforehand works
 * the popup.
 */
#include "editor/drawing_wnd.h"
#include "editor/fs_toolbar.h"
#include "editor/image_picture_source.h"
#include "editor/model/box.h"
#include "editor/model/note.h"
#include "editor/model/tool.h"
#include "editor/mouse_driver.h"
#include "editor/note_edit.h"
#include "editor/tool_cursor.h"
#include "editor/toolbar_editor.h"
#include "editor/toolbar_host.h"
#include "platform/profile/profile.h"
#include "settings/build_config.h"
#include "settings/profile_keys.h"
#include "support/fake_xdg_open.h"
#include "ui/cursor_resources.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Gives the first image of the first panel as the button's picture, or 0 when the style has no
// panel or that panel no image; the two emptiness checks run before anything is indexed.
int NormalImage(const StyleButton* button)
{
    const auto& panels = button->NormalStyle().Panels();
    return panels.empty() || panels[0].m_images.empty() ? 0 : panels[0].m_images[0].resourceId;
}

// An editor stand-in: a full window with the canvas showing a capture, and the toolbar.
struct Editor : ToolbarEditor
{
    Editor() : ToolbarEditor(Filled({900, 700}, QColor(250, 250, 250)))
    {
        window.setGeometry(0, 0, 1024, 768);
        canvas.setGeometry(window.rect());
        window.show();
        // The capture comes before Open because opening selects the stored tool and colours, and
        // the tests read them back from this picture.
        picture = canvas.CapturePicture(3, true);
        Open();
    }

    void Open() { OpenToolbar(); }
    bool Close() { return CloseToolbar(1000); }
};

} // namespace

// The rows write button ids, commands and images as plain numbers, so a changed constant fails
// here until its row is changed too. A colour has several numbers: red is 2 in the picture, 360 in
// the profile, and 308 or 340 as the highlighter's or the box's image.
class TestFSToolbar : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row, so a tool, colour
    // or place stored by one row is not found by the next Editor.
    void init() { ClearTestProfile(); }

    void freshProfileOpensWithARedHighlighterAtTheTemplatePlace()
    {
        Editor e;
        QVERIFY(e.Button(CFSToolbar::kIdHighlighter)->isChecked());
        QVERIFY(e.Button(CFSToolbar::kIdHighlighter)->IsHot());
        QCOMPARE(e.picture->m_nTool, int(tool::Highlighter));
        QCOMPARE(e.picture->m_nHighlightColour, 2); // red
        QCOMPARE(e.picture->m_nBoxColour, 3);       // green
        QCOMPARE(NormalImage(e.Button(CFSToolbar::kIdHighlighter)), 308);
        QCOMPARE(NormalImage(e.Button(CFSToolbar::kIdBox)), 336);
        QVERIFY(e.Button(CFSToolbar::kIdHighlighterColour)->isVisible());
        QVERIFY(!e.Button(CFSToolbar::kIdBoxColour)->isVisible());
        // The first colour command stores the colour, which ends the first-run steps.
        QCOMPARE(Stored(settings::kHighlightColour), 360);
        QCOMPARE(Stored(settings::kBoxColour), 356);

        const CDialogUnits du(CDialogUnits::TemplateFont(8));
        // A tool window's pos() is in global coordinates although it has a parent, hence the
        // mapping from the editor window.
        QCOMPARE(e.toolbar->pos(), e.window.mapToGlobal(QPoint(du.X(100), du.Y(10))));
        QCOMPARE(e.toolbar->size(), du.Size(213, 59));
        QCOMPARE(e.toolbar->parentWidget(), &e.window);
        QVERIFY(e.toolbar->windowFlags() & Qt::Tool);
        QVERIFY(e.toolbar->windowFlags() & Qt::FramelessWindowHint);
        // The cast selects the ICommandTarget base, whose address can differ from that of the
        // widget it belongs to.
        QCOMPARE(e.host.accelerators.Target(), static_cast<ICommandTarget*>(e.toolbar));
    }

    void buttonsCarryTheirImagesAndTooltips_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("image");
        QTest::addColumn<QString>("tip");
        QTest::newRow("send") << 1 << 373 << "Send";
        QTest::newRow("undo") << 1002 << 324 << "Undo (Ctrl+Z)";
        QTest::newRow("note") << 1009 << 320 << "Note (Ctrl+N)";
        QTest::newRow("crop") << 1017 << 316 << "Crop (Ctrl+R)";
        // The images of the highlighter, the box and their drop-downs depend on the colour; these
        // are the ones for a cleared profile, red for the highlighter and green for the box.
        QTest::newRow("highlighter") << 1012 << 308 << "Highlighter (Ctrl+H)";
        QTest::newRow("box") << 1008 << 336 << "Box (Ctrl+B)";
        QTest::newRow("highlighter colour") << 1033 << 360 << "";
        QTest::newRow("box colour") << 1034 << 356 << "";
        QTest::newRow("cancel") << 2 << 291 << "Cancel";
        QTest::newRow("help") << 57670 << 294 << "Help";
        QTest::newRow("settings") << 4 << 431 << "Settings / Login to website";
    }
    void buttonsCarryTheirImagesAndTooltips()
    {
        QFETCH(int, id);
        QFETCH(int, image);
        QFETCH(QString, tip);
        Editor e;
        StyleButton* button = e.Button(id);
        QVERIFY(button);
        QCOMPARE(NormalImage(button), image);
        QCOMPARE(button->TooltipText(), tip);
    }

    void selectToolSetsTheButtonsTheDropDownsAndTheStoredTool_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("checked"); // button id, 0 for none
        QTest::addColumn<bool>("highlighterColour");
        QTest::addColumn<bool>("boxColour");
        QTest::addColumn<int>("stored");
        QTest::newRow("highlighter") << 1 << 1012 << true << false << 1;
        QTest::newRow("box") << 2 << 1008 << false << true << 2;
        QTest::newRow("note") << 7 << 1009 << false << false << 7;
        // The test selects the box first, so 2 is what stays stored when the tool selected next is
        // not remembered.
        QTest::newRow("crop: not remembered") << 3 << 1017 << false << false << 2;
        // No button has id 0, so in this row and the next all four buttons must be unchecked and
        // not hot.
        QTest::newRow("pen: not remembered") << 0 << 0 << false << false << 2;
        QTest::newRow("stamp: not remembered") << 4 << 0 << false << false << 2;
    }
    void selectToolSetsTheButtonsTheDropDownsAndTheStoredTool()
    {
        QFETCH(int, tool);
        QFETCH(int, checked);
        QFETCH(bool, highlighterColour);
        QFETCH(bool, boxColour);
        QFETCH(int, stored);
        Editor e;
        // Passing through the box gives a known stored value and makes the highlighter row a real
        // change, since a fresh toolbar already starts with the highlighter.
        e.toolbar->SelectTool(tool::Box);
        e.toolbar->SelectTool(tool);
        for (int id : {1012, 1008, 1009, 1017}) {
            QCOMPARE(e.Button(id)->isChecked(), id == checked);
            QCOMPARE(e.Button(id)->IsHot(), id == checked);
        }
        QCOMPARE(e.Button(1033)->isVisible(), highlighterColour);
        QCOMPARE(e.Button(1034)->isVisible(), boxColour);
        QCOMPARE(Stored(settings::kTool), stored);
        QCOMPARE(e.picture->m_nTool, tool);
    }

    void storedToolIsSelectedOnOpening()
    {
        Store(settings::kTool, tool::Note);
        Editor e;
        QCOMPARE(e.picture->m_nTool, int(tool::Note));
        QVERIFY(e.Button(1009)->isChecked());
        QVERIFY(!e.Button(1033)->isVisible());
    }

    // Profile numbers and picture indexes do not run in the same order: 356 is green with index 3,
    // while 360 is red with index 2, so one cannot be computed from the other by counting steps of
    // 4.
    void storedColoursOpenInTheirColour_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("highlighterImage");
        QTest::addColumn<int>("boxImage");
        QTest::newRow("black") << 348 << 0 << 295 << 328;
        QTest::newRow("blue") << 352 << 1 << 300 << 332;
        QTest::newRow("green") << 356 << 3 << 304 << 336;
        QTest::newRow("red") << 360 << 2 << 308 << 340;
        QTest::newRow("yellow") << 364 << 4 << 312 << 344;
        QTest::newRow("any other: black") << 17 << 0 << 295 << 328;
    }
    void storedColoursOpenInTheirColour()
    {
        QFETCH(int, stored);
        QFETCH(int, index);
        QFETCH(int, highlighterImage);
        QFETCH(int, boxImage);
        Store(settings::kHighlightColour, stored);
        Store(settings::kBoxColour, stored);
        Editor e;
        QCOMPARE(e.picture->m_nHighlightColour, index);
        QCOMPARE(e.picture->m_nBoxColour, index);
        QCOMPARE(NormalImage(e.Button(1012)), highlighterImage);
        QCOMPARE(NormalImage(e.Button(1008)), boxImage);
        // An unknown number does not just display as black: opening writes 348 over the 17. The
        // five known numbers stay as they were.
        QCOMPARE(Stored(settings::kHighlightColour), stored == 17 ? 348 : stored);
    }

    // "High" = 352 opens blue; red from the drop-down's menu is stored and shows in the
    // cursor at once.
    void choosingAColourFromTheDropDownStoresItAndTurnsTheCursor()
    {
        Store(settings::kHighlightColour, 352);
        Editor e;
        QCOMPARE(e.picture->m_nHighlightColour, 1);
        // Set before the click, because the click may not return until the menu is closed. If no
        // popup is up after 200 ms the lambda does nothing, and the stored colour stays 352 until
        // the comparison below gives up.
        QTimer::singleShot(200, this, [] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                for (int i = 0; i < 3; ++i) { // black, blue, red
                    QTest::keyClick(popup, Qt::Key_Down);
                }
                QTest::keyClick(popup, Qt::Key_Return);
            }
        });
        QTest::mouseClick(e.Button(1033), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTRY_COMPARE(Stored(settings::kHighlightColour), 360);
        QCOMPARE(e.picture->m_nHighlightColour, 2);
        QCOMPARE(NormalImage(e.Button(1012)), 308);
        QCOMPARE(NormalImage(e.Button(1033)), 360);
        const QCursor red = cursor_resources::Load(ToolCursorId(tool::Highlighter, 2));
        QCOMPARE(e.canvas.ToolCursor().pixmap().toImage(), red.pixmap().toImage());
        // ToolCursor() is what the canvas holds for the tool; cursor() is what the widget shows
        // now. Both must be red without the pointer having moved.
        QCOMPARE(e.canvas.cursor().pixmap().toImage(), red.pixmap().toImage());

        e.toolbar->OnCommand(32794); // box: yellow
        QCOMPARE(Stored(settings::kBoxColour), 364);
        QCOMPARE(e.picture->m_nBoxColour, 4);
        QCOMPARE(NormalImage(e.Button(1034)), 364);
    }

    void colourMenusListTheFiveSwatches()
    {
        Editor e;
        for (CMenuCH* menu : {&e.toolbar->HighlighterMenu(), &e.toolbar->BoxMenu()}) {
            QStringList images;
            for (QAction* action : menu->actions()) {
                images << menu->ItemOf(action)->text;
                QCOMPARE(menu->ItemOf(action)->width, 35);
                QCOMPARE(menu->ItemOf(action)->height, 33);
            }
            // The swatches follow the picture's colour indexes, black, blue, red, green, yellow,
            // which is why 370 comes before 369.
            QCOMPARE(images, QStringList({"367", "368", "370", "369", "371"}));
        }
        QCOMPARE(CMenuCH::CommandOf(e.toolbar->BoxMenu().actions().at(2)), 32792);
    }

    void escapeAndCancelCloseEnterDoesNothing_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("cancels");
        QTest::newRow("escape") << int(Qt::Key_Escape) << 1;
        QTest::newRow("return") << int(Qt::Key_Return) << 0;
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << 0;
    }
    void escapeAndCancelCloseEnterDoesNothing()
    {
        QFETCH(int, key);
        QFETCH(int, cancels);
        Editor e;
        // Send has the focus, so Enter is aimed at the very button that opens the menu; for the
        // Enter rows the checks below want no popup, no cancel and nothing sent.
        e.Button(CFSToolbar::kIdSend)->setFocus();
        QTest::keyClick(e.Button(CFSToolbar::kIdSend), Qt::Key(key));
        // Two rows check that nothing happens, which means something only after the event loop has
        // had time to run.
        QTest::qWait(50);
        QVERIFY(!QApplication::activePopupWidget());
        QCOMPARE(e.host.cancels, cancels);
        QCOMPARE((e.toolbar == nullptr), cancels == 1);
        QVERIFY(e.host.sent.empty());
    }

    void cancelButtonCloses()
    {
        Editor e;
        QTest::mouseClick(e.Button(CFSToolbar::kIdCancel), Qt::LeftButton);
        QCOMPARE(e.host.calls, QStringList({"cancel"}));
        // The host hears of the cancel during the click, but the toolbar may go away later, so its
        // end is waited for.
        QTRY_VERIFY((e.toolbar == nullptr));
    }

    void helpAndSettingsOpenTheirPageThenClose()
    {
        FakeXdgOpen opener;
        {
            Editor e;
            QTest::mouseClick(e.Button(CFSToolbar::kIdHelp), Qt::LeftButton);
            QCOMPARE(opener.Opened(), QStringList({QString::fromUtf8(build_config::kSupportUrl)}));
            QCOMPARE(e.host.calls, QStringList({"cancel"}));
            QTRY_VERIFY((e.toolbar == nullptr));
        }
        {
            Editor e;
            QTest::mouseClick(e.Button(CFSToolbar::kIdSettings), Qt::LeftButton);
            // The order counts: login is reported first, and the cancel that goes with closing the
            // toolbar after it.
            QCOMPARE(e.host.calls, QStringList({"login", "cancel"}));
            QTRY_VERIFY((e.toolbar == nullptr));
        }
    }

    void sendMenuListsEveryTargetAndTheFirstNineAnswer()
    {
        Editor e;
        // Twelve names, three more than the nine that answer, with Email twice and three that have
        // no picture of their own: Docs, Web site and Extra, which share 382.
        const QStringList names = {"Email",   "Print",  "Save", "facebook", "MySpace", "PICASA",
                                   "twitter", "Flickr", "Docs", "Web site", "Email",   "Extra"};
        auto projects = Projects(names);
        // The toolbar hands the host pointers to these same projects, so the list has to outlive
        // the commands sent below.
        e.toolbar->FillProjectMenu(projects.get());
        e.toolbar->FillProjectMenu(projects.get()); // a second fill replaces the first
        CMenuCH& menu = e.toolbar->ProjectMenu();
        const QList<QAction*> items = menu.actions();
        QCOMPARE(items.size(), 12);
        QStringList images;
        for (QAction* item : items) {
            images << menu.ItemOf(item)->text;
            QCOMPARE(menu.ItemOf(item)->width, 92);
            QCOMPARE(menu.ItemOf(item)->height, 38);
        }
        QCOMPARE(images, QStringList({"377", "381", "376", "378", "379", "380", "427", "384", "382",
                                      "382", "377", "382"}));
        // Only the service's own projects, which share one picture, carry their name.
        QCOMPARE(menu.ItemOf(items[8])->caption, QStringLiteral("Docs"));
        QCOMPARE(items[8]->toolTip(), QStringLiteral("Docs"));
        QCOMPARE(menu.ItemOf(items[0])->caption, QString());

        for (int i = 0; i < items.size(); ++i) {
            // Commands run up from kFirstProject in menu order, which is how a command finds its
            // project again.
            QCOMPARE(CMenuCH::CommandOf(items[i]), CFSToolbar::kFirstProject + i);
            e.toolbar->OnCommand(CMenuCH::CommandOf(items[i]));
        }
        // All twelve commands were sent. Entries 10 to 12, Web site, the second Email and Extra,
        // are listed but send nothing.
        QCOMPARE(e.host.sent.size(), size_t(9));
        for (size_t i = 0; i < 9; ++i) {
            QCOMPARE(e.host.sent[i], (*projects)[i].get());
        }
    }

    // Projects of the last list that loaded, offered while the service cannot be reached,
    // carry their name and the marker whatever their picture, and still answer.
    void unreachableProjectsAreMarkedAndStillAnswer()
    {
        Editor e;
        auto projects = Projects({"Docs", "facebook", "Email"});
        (*projects)[0]->m_bReachable = false;
        (*projects)[1]->m_bReachable = false;
        // The flags are set before this call, since filling is what turns them into caption,
        // marker and tooltip.
        e.toolbar->FillProjectMenu(projects.get());
        CMenuCH& menu = e.toolbar->ProjectMenu();
        const QList<QAction*> items = menu.actions();
        QCOMPARE(items.size(), 3);
        QCOMPARE(menu.ItemOf(items[0])->text, QStringLiteral("382"));
        // facebook keeps its own picture 378 and still gets a caption, which a reachable project
        // with its own picture goes without.
        QCOMPARE(menu.ItemOf(items[1])->text, QStringLiteral("378"));
        for (int i : {0, 1}) {
            QCOMPARE(menu.ItemOf(items[i])->caption, (*projects)[i]->m_strName);
            QCOMPARE(menu.ItemOf(items[i])->marker, QStringLiteral("offline"));
            QCOMPARE(items[i]->toolTip(), (*projects)[i]->m_strName + QStringLiteral(" (offline)"));
        }
        QCOMPARE(menu.ItemOf(items[2])->marker, QString());
        QCOMPARE(menu.ItemOf(items[2])->caption, QString());

        e.toolbar->OnCommand(CMenuCH::CommandOf(items[1]));
        QCOMPARE(e.host.sent.size(), size_t(1));
        QCOMPARE(e.host.sent[0], (*projects)[1].get());
    }

    void sendMenuOpensUnderTheSendButton()
    {
        Editor e;
        auto projects = Projects({"Email", "Docs"});
        e.toolbar->FillProjectMenu(projects.get());
        QPoint shownAt;
        // The click below returns only after the menu has closed, so the popup is worked from here
        // and shownAt can be compared straight away. If no popup appears, shownAt stays at (0, 0)
        // and the comparison fails.
        QTimer::singleShot(200, this, [&shownAt] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                shownAt = popup->pos();
                QTest::keyClick(popup, Qt::Key_Down);
                QTest::keyClick(popup, Qt::Key_Down);
                QTest::keyClick(popup, Qt::Key_Return);
            }
        });
        StyleButton* send = e.Button(CFSToolbar::kIdSend);
        QTest::mouseClick(send, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(shownAt, send->mapToGlobal(QPoint(0, send->height())));
        QTRY_COMPARE(e.host.sent.size(), size_t(1));
        QCOMPARE(e.host.sent[0], (*projects)[1].get());
    }

    void positionIsStoredOnClosingAndRestoredWhenBothArePositive_data()
    {
        QTest::addColumn<QPoint>("moved");
        QTest::addColumn<bool>("restored");
        QTest::newRow("both positive") << QPoint(310, 240) << true;
        // The 0 and negative rows are stored like the first one; what differs is that the next
        // opening ignores them, even when just one coordinate is not positive: (0, 240) goes back
        // to the template place.
        QTest::newRow("left 0") << QPoint(0, 240) << false;
        QTest::newRow("top 0") << QPoint(310, 0) << false;
        QTest::newRow("negative") << QPoint(-20, 240) << false;
    }
    void positionIsStoredOnClosingAndRestoredWhenBothArePositive()
    {
        QFETCH(QPoint, moved);
        QFETCH(bool, restored);
        Editor e;
        const QPoint templatePlace = e.toolbar->pos();
        e.toolbar->move(moved);
        QVERIFY(e.Close());
        QCOMPARE(Stored(settings::kToolbarLeft), moved.x());
        QCOMPARE(Stored(settings::kToolbarTop), moved.y());
        e.Open();
        QCOMPARE(e.toolbar->pos(), restored ? moved : templatePlace);
    }

    // A stored place is kept while the toolbar's caption (its top strip, with the cancel
    // button) is on a screen; otherwise the toolbar opens at the template's place.
    void storedPlaceOffTheScreensFallsBackToTheTemplatePlace_data()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const CDialogUnits du(CDialogUnits::TemplateFont(8));
        const QSize size = du.Size(213, 59);
        const int caption = du.Y(21);
        QTest::addColumn<QPoint>("stored");
        QTest::addColumn<bool>("restored");
        QTest::newRow("on the screen") << QPoint(310, 240) << true;
        // bottomRight() is the last pixel inside, hence the added (1, 1). On a 1920 x 1080 screen
        // with a toolbar 300 wide and a caption 40 high: (1919, 1079) - (300, 40) + (1, 1) =
        // (1620, 1040), and the caption then covers columns up to 1919 and rows up to 1079.
        QTest::newRow("at the bottom right corner")
            << screen.bottomRight() - QPoint(size.width(), caption) + QPoint(1, 1) << true;
        QTest::newRow("caption at the bottom, the rest below")
            << QPoint(200, screen.bottom() + 1 - caption) << true;
        // One pixel lower than the row before. With 1080 rows and a caption of 40 that is 1041, so
        // the caption's last row would be 1080, just off the screen, and the place is refused.
        QTest::newRow("caption partly below the screen")
            << QPoint(200, screen.bottom() + 2 - caption) << false;
        QTest::newRow("partly beyond the right edge")
            << QPoint(screen.right() - size.width() / 2, 200) << false;
        QTest::newRow("on a monitor removed since") << QPoint(screen.right() + 300, 200) << false;
        QTest::newRow("far below") << QPoint(200, 30000) << false;
    }
    void storedPlaceOffTheScreensFallsBackToTheTemplatePlace()
    {
        QFETCH(QPoint, stored);
        QFETCH(bool, restored);
        Store(settings::kToolbarLeft, stored.x());
        Store(settings::kToolbarTop, stored.y());
        Editor e;
        const CDialogUnits du(CDialogUnits::TemplateFont(8));
        QCOMPARE(e.toolbar->pos(),
                 restored ? stored : e.window.mapToGlobal(QPoint(du.X(100), du.Y(10))));
    }

    // The toolbar keeps its settings in the profile it is given, never in the user's.
    void settingsGoToTheProfileTheToolbarIsGiven()
    {
        // An empty directory takes the place of the user's configuration, so a stray write would
        // show up as a file in it.
        QTemporaryDir home;
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        {
            Editor e;
            e.toolbar->SelectTool(tool::Box);
            e.toolbar->move(300, 200);
            QVERIFY(e.Close());
        }
        // A Profile made without arguments is the user's own, found through XDG_CONFIG_HOME, which
        // still points to the empty directory here.
        QVERIFY(!QFile::exists(Profile().FilePath()));
        qputenv("XDG_CONFIG_HOME", saved);
        QCOMPARE(Stored(settings::kTool), int(tool::Box));
        QCOMPARE(Stored(settings::kToolbarLeft), 300);
    }

    void closingRestoresTheAcceleratorTarget()
    {
        Editor e;
        QVERIFY(e.Close());
        QCOMPARE(e.host.accelerators.Target(), nullptr);
        struct Previous : ICommandTarget
        {
            bool OnCommand(int) override { return true; }
        } previous;
        QWidget previousWindow;
        e.host.accelerators.Set(&previousWindow, &previous);
        e.Open();
        QCOMPARE(e.host.accelerators.Window(), static_cast<QWidget*>(e.toolbar));
        QVERIFY(e.Close());
        QCOMPARE(e.host.accelerators.Target(), &previous);
        QCOMPARE(e.host.accelerators.Window(), &previousWindow);

        // A second toolbar may open before the first has gone.
        e.Open();
        CFSToolbar* first = e.toolbar;
        e.Open();
        // The first toolbar no longer holds the accelerators, so its end must not put back the
        // target it found; the second one stays in charge.
        first->Destroy();
        QCOMPARE(e.host.accelerators.Target(), static_cast<ICommandTarget*>(e.toolbar));
        QVERIFY(e.Close());
        QCOMPARE(e.host.accelerators.Target(), &previous);
    }

    void acceleratorsWorkWhenTheToolbarHasTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("tool");
        QTest::newRow("Ctrl+B") << int(Qt::Key_B) << 2;
        QTest::newRow("Ctrl+N") << int(Qt::Key_N) << 7;
        QTest::newRow("Ctrl+R") << int(Qt::Key_R) << 3;
        QTest::newRow("Ctrl+H") << int(Qt::Key_H) << 1;
    }
    void acceleratorsWorkWhenTheToolbarHasTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, tool);
        Editor e;
        // The starting tool must differ from the one the key selects, or the test would pass with
        // the key ignored: note for three rows, box for Ctrl+N.
        e.toolbar->SelectTool(tool::Note);
        // Before :: only namespaces, types and templates are looked up, so tool::Note is not
        // hidden by the local int named tool.
        if (tool == tool::Note) {
            e.toolbar->SelectTool(tool::Box);
        }
        QTest::keyClick(e.Button(CFSToolbar::kIdUndo), Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(e.picture->m_nTool, tool);
    }

    // Ctrl+C sends to the menu's "Copy" target, and to nothing when the list has none.
    void copyKeySendsToTheCopyTarget()
    {
        Editor e;
        auto projects = Projects({"Email", "Docs"});
        e.toolbar->FillProjectMenu(projects.get());
        QTest::keyClick(e.toolbar, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(e.host.sent.empty());
        auto withCopy = Projects({"Email", "Print", "Save", "Copy"});
        e.toolbar->FillProjectMenu(withCopy.get());
        QTest::keyClick(e.toolbar, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(e.host.sent.size(), size_t(1));
        QCOMPARE(e.host.sent[0], (*withCopy)[3].get());
    }

    void undoKeyRemovesTheNewestMarkup()
    {
        Editor e;
        e.canvas.SetTool(tool::Box);
        QTest::mousePress(&e.canvas, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        QTest::mouseMove(&e.canvas, QPoint(200, 200));
        QTest::mouseRelease(&e.canvas, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
        QCOMPARE(e.picture->m_markups.size(), size_t(1));
        QTest::keyClick(e.toolbar, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(e.picture->m_markups.size(), size_t(0));
    }

    // Ctrl+Z takes back a box, a crop and a highlighter stroke, newest first, and either
    // redo key does them again, to the same pixels, whether the toolbar has the keyboard or
    // the keys come over the canvas; after a new edit there is nothing to redo.
    void redoKeysRedoWhatUndoTookBack_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("overCanvas");
        const int ctrl = Qt::ControlModifier;
        const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        for (const bool overCanvas : {false, true}) {
            const char* where = overCanvas ? "over the canvas" : "on the toolbar";
            QTest::addRow("Ctrl+Y %s", where) << int(Qt::Key_Y) << ctrl << overCanvas;
            QTest::addRow("Ctrl+Shift+Z %s", where) << int(Qt::Key_Z) << ctrlShift << overCanvas;
        }
    }
    void redoKeysRedoWhatUndoTookBack()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, overCanvas);
        Editor e;
        // Keys sent to the canvas reach the toolbar's commands through this filter, while the
        // toolbar handles its own. Declared after e, it is destroyed before the accelerators it
        // was given.
        std::unique_ptr<CAcceleratorFilter> filter;
        if (overCanvas) {
            filter = std::make_unique<CAcceleratorFilter>(e.host.accelerators);
        }
        QWidget* keys = overCanvas ? static_cast<QWidget*>(&e.canvas) : e.toolbar;
        const auto drag = [&](int t, QPoint from, QPoint to) {
            e.toolbar->SelectTool(t);
            Press(&e.canvas, from);
            Move(&e.canvas, to);
            Release(&e.canvas, to);
        };
        // Returns the flattened picture by value, so captured and edited stay as they are while
        // later steps change the picture.
        const auto flat = [&] { return *e.picture->Flatten(false); };
        const QImage captured = flat();
        drag(tool::Box, {100, 100}, {200, 200});
        // The crop comes between the two markups, so undo and redo have to keep one order across
        // both kinds of edit. From (50, 40) to (600, 500) it is 550 x 460.
        drag(tool::Crop, {50, 40}, {600, 500});
        drag(tool::Highlighter, {120, 300}, {500, 320});
        const QImage edited = flat();
        QCOMPARE(e.picture->m_pCropper->GetRect(), QRect(50, 40, 550, 460));

        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier);
        }
        QVERIFY(e.picture->m_markups.empty());
        QCOMPARE(flat(), captured);
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(keys, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        }
        QCOMPARE(e.picture->m_markups.size(), size_t(2));
        QCOMPARE(e.picture->m_pCropper->GetRect(), QRect(50, 40, 550, 460));
        QCOMPARE(flat(), edited);

        // Undo takes the stroke back and leaves the first box; the new box then makes two markups.
        // A redo that still remembered the stroke would add it as a third and put it last.
        QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier);
        drag(tool::Box, {300, 300}, {350, 350});
        QTest::keyClick(keys, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(e.picture->m_markups.size(), size_t(2));
        QVERIFY(dynamic_cast<CBox*>(e.picture->m_markups.back().get()));
    }

    // An accelerator pressed while a note is being typed keeps what was typed.
    void acceleratorsWhileTypingANoteKeepTheText_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Ctrl+B") << int(Qt::Key_B);
        QTest::newRow("Ctrl+H") << int(Qt::Key_H);
        QTest::newRow("Ctrl+N") << int(Qt::Key_N);
        QTest::newRow("Ctrl+R") << int(Qt::Key_R);
    }
    void acceleratorsWhileTypingANoteKeepTheText()
    {
        QFETCH(int, key);
        Editor e;
        // The keys below go to the note's edit, not to the toolbar; the filter is what carries the
        // Ctrl ones to the toolbar's commands.
        CAcceleratorFilter filter(e.host.accelerators);
        e.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&e.window));
        e.toolbar->SelectTool(tool::Note);
        Click(&e.canvas, QPoint(200, 200));
        CNoteEdit* edit = e.canvas.NoteEdit();
        QVERIFY(edit && edit->isVisible());
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClicks(edit, QStringLiteral("Kept"));
        QTest::keyClick(edit, Qt::Key_Space);
        QTest::keyClicks(edit, QStringLiteral("text"));
        QTest::keyClick(edit, Qt::Key(key), Qt::ControlModifier);
        const QString expected = QStringLiteral("Kept text");
        // The key changes neither the text nor the number of markups, so Ctrl+N while typing does
        // not start a second note.
        QCOMPARE(edit->toPlainText(), expected);
        QCOMPARE(e.picture->m_markups.size(), size_t(1));
        // Taking the focus away ends the edit: it hides, and its text is then found in the note
        // itself.
        e.canvas.setFocus();
        QTRY_VERIFY(!edit->isVisible());
        auto* note = dynamic_cast<CNote*>(e.picture->m_markups.back().get());
        QVERIFY(note);
        QCOMPARE(note->GetText(), expected);
    }

    // Ctrl+Z while a note is typed undoes the typing, never the note, and never what the
    // note held when it was opened.
    void undoKeyWhileTypingANoteUndoesTheTyping()
    {
        Editor e;
        CAcceleratorFilter filter(e.host.accelerators);
        e.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&e.window));
        e.toolbar->SelectTool(tool::Note);
        Click(&e.canvas, QPoint(200, 200));
        CNoteEdit* edit = e.canvas.NoteEdit();
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClicks(edit, QStringLiteral("Kept"));
        e.canvas.CommitNoteEdit();
        // (210, 210) falls on the note made at (200, 200), so this click opens it again instead of
        // adding another; the count of 1 further down depends on it.
        Click(&e.canvas, QPoint(210, 210)); // opened again
        QTRY_VERIFY(edit->hasFocus());
        QCOMPARE(edit->toPlainText(), QStringLiteral("Kept"));
        QTest::keyClicks(edit, QStringLiteral(" typed"));
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        // One undo takes back the whole of what was typed since, and stops at the text the note
        // had on opening.
        QCOMPARE(edit->toPlainText(), QStringLiteral("Kept"));
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier); // nothing older to undo
        QCOMPARE(edit->toPlainText(), QStringLiteral("Kept"));
        // With nothing left to undo in the text, the key must not go on to the canvas, where it
        // would remove the note.
        QVERIFY(edit->isVisible());
        QCOMPARE(e.picture->m_markups.size(), size_t(1));
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); // redo
        QCOMPARE(edit->toPlainText(), QStringLiteral("Kept typed"));
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Y, Qt::ControlModifier); // redo too
        QCOMPARE(edit->toPlainText(), QStringLiteral("Kept typed"));
        QCOMPARE(e.picture->m_markups.size(), size_t(1));
        e.canvas.CommitNoteEdit();
        // Once the note is closed, the key removes the newest markup again.
        QTest::keyClick(e.toolbar, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(e.picture->m_markups.empty());
    }

    void backgroundCornersAreTransparentAndCutFromTheWindow()
    {
        Editor e;
        QImage shown(e.toolbar->size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::transparent);
        // Empty flags leave out the window background and the child widgets that render() would
        // draw by default, so only the toolbar's own painting is measured.
        e.toolbar->render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
        const QRect r = e.toolbar->rect();
        const QPoint corners[] = {r.topLeft(),
                                  r.topRight(),
                                  r.bottomLeft(),
                                  r.bottomRight(),
                                  r.topLeft() + QPoint(1, 1),
                                  r.bottomLeft() + QPoint(1, -1)};
        const QRegion shape = e.toolbar->mask();
        // Checked first because a widget without a mask has an empty region, which contains no
        // point, and the corner checks would then pass for nothing.
        QVERIFY(!shape.isEmpty());
        for (const QPoint& corner : corners) {
            QCOMPARE(qAlpha(shown.pixel(corner)), 0);
            QVERIFY(!shape.contains(corner));
        }
        // Corners would also be missing from a shape cut too small, so points near the bottom, top
        // and left edges have to be inside it.
        const QPoint inside(r.width() / 2, r.height() - 3);
        QCOMPARE(qAlpha(shown.pixel(inside)), 255);
        QVERIFY(shape.contains(inside));
        QVERIFY(shape.contains(QPoint(r.width() / 2, 2)));
        QVERIFY(shape.contains(QPoint(4, r.height() / 2)));
    }
};

QTEST_MAIN(TestFSToolbar)
#include "tst_fs_toolbar.moc"
