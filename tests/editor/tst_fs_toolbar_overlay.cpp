// The toolbar drawn inside the editor window, as on Wayland, where a client cannot place a
// window of its own: its place, its drag by the background kept inside the window, every
// control within reach above the canvas, and its keys. No compositor is needed.

#include "editor/model/tool.h"
#include "editor/overlay_editor.h"
#include "settings/build_config.h"
#include "support/fake_xdg_open.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

namespace {

// The toolbar's template font, once the application exists.
const CDialogUnits& Units()
{
    static const CDialogUnits units(CDialogUnits::TemplateFont(8));
    return units;
}

QPoint TemplatePlace()
{
    return QPoint(Units().X(100), Units().Y(10));
}

QSize ToolbarSize()
{
    return Units().Size(213, 59);
}

// What the pointer finds at the centre of a control, looked up from the editor window.
QWidget* UnderCentreOf(OverlayEditor& e, QWidget* control)
{
    return e.window.childAt(control->mapTo(&e.window, control->rect().center()));
}

} // namespace

class TestFSToolbarOverlay : public QObject
{
    Q_OBJECT

private slots:
    void init() { ClearTestProfile(); }

    void opensInsideTheEditorAtTheTemplatePlace()
    {
        OverlayEditor e;
        QCOMPARE(e.toolbar->Hosting(), ToolbarHosting::Overlay);
        QVERIFY(!e.toolbar->isWindow());
        QCOMPARE(e.toolbar->parentWidget(), &e.window);
        QVERIFY(e.toolbar->isVisible());
        QCOMPARE(e.toolbar->pos(), TemplatePlace());
        QCOMPARE(e.toolbar->size(), ToolbarSize());
        QCOMPARE(e.host.accelerators.Target(), static_cast<ICommandTarget*>(e.toolbar));
        QCOMPARE(UnderCentreOf(e, e.Button(CFSToolbar::kIdSend)), e.Button(CFSToolbar::kIdSend));
        // The rounded corners show the canvas beneath and let its clicks through.
        QCOMPARE(e.window.childAt(e.toolbar->pos()), &e.canvas);
    }

    // Kept in the editor's coordinates, which on a full-screen editor are the screen's. A
    // place is restored while the toolbar's caption is inside the editor, and moved only as
    // far as needed for the whole toolbar to lie inside.
    void storedPlaceIsRestoredWhileItsCaptionIsInsideTheEditor_data()
    {
        const QSize editor(1024, 768);
        const QSize size = ToolbarSize();
        const int caption = Units().Y(21);
        QTest::addColumn<QPoint>("stored");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("inside") << QPoint(310, 240) << QPoint(310, 240);
        QTest::newRow("at the bottom right corner")
            << QPoint(editor.width() - size.width(), editor.height() - size.height())
            << QPoint(editor.width() - size.width(), editor.height() - size.height());
        QTest::newRow("caption at the bottom: lifted inside")
            << QPoint(200, editor.height() - caption)
            << QPoint(200, editor.height() - size.height());
        QTest::newRow("caption partly below")
            << QPoint(200, editor.height() - caption + 1) << TemplatePlace();
        QTest::newRow("partly beyond the right edge")
            << QPoint(editor.width() - size.width() / 2, 200) << TemplatePlace();
        QTest::newRow("left 0") << QPoint(0, 240) << TemplatePlace();
        QTest::newRow("top 0") << QPoint(310, 0) << TemplatePlace();
        QTest::newRow("from a larger screen") << QPoint(3000, 1800) << TemplatePlace();
    }
    void storedPlaceIsRestoredWhileItsCaptionIsInsideTheEditor()
    {
        QFETCH(QPoint, stored);
        QFETCH(QPoint, expected);
        Store(settings::kToolbarLeft, stored.x());
        Store(settings::kToolbarTop, stored.y());
        OverlayEditor e(QSize(1024, 768));
        QCOMPARE(e.toolbar->pos(), expected);
    }

    void dragByTheBackgroundStaysInsideAndIsKept_data()
    {
        const QSize editor(1024, 768);
        const QPoint far = QPoint(editor.width(), editor.height()) - QPoint(1, 1) -
                           QPoint(ToolbarSize().width(), ToolbarSize().height()) + QPoint(1, 1);
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("within") << QPoint(150, 120) << TemplatePlace() + QPoint(150, 120);
        QTest::newRow("past the bottom right") << QPoint(5000, 4000) << far;
        QTest::newRow("past the top left") << QPoint(-5000, -4000) << QPoint(0, 0);
        QTest::newRow("past the top right") << QPoint(5000, -4000) << QPoint(far.x(), 0);
        QTest::newRow("past the left, down")
            << QPoint(-5000, 100) << QPoint(0, TemplatePlace().y() + 100);
    }
    void dragByTheBackgroundStaysInsideAndIsKept()
    {
        QFETCH(QPoint, delta);
        QFETCH(QPoint, expected);
        OverlayEditor e(QSize(1024, 768));
        QVERIFY(e.toolbar->mask().contains(e.Background()));
        QCOMPARE(e.toolbar->childAt(e.Background()), nullptr);
        e.DragBy(delta);
        QCOMPARE(e.toolbar->pos(), expected);
        QVERIFY(e.window.rect().contains(e.toolbar->geometry()));
        // Letting go ends the drag: a move without the button leaves the toolbar alone.
        Mouse(e.toolbar, QEvent::MouseMove, e.Background() + QPoint(40, 40), Qt::NoButton);
        QCOMPARE(e.toolbar->pos(), expected);

        QVERIFY(e.Close());
        if (expected.x() > 0 && expected.y() > 0) {
            QCOMPARE(Stored(settings::kToolbarLeft), expected.x());
            QCOMPARE(Stored(settings::kToolbarTop), expected.y());
            e.Open();
            QCOMPARE(e.toolbar->pos(), expected);
        } else {
            e.Open(); // a place on the edge is not restored
            QCOMPARE(e.toolbar->pos(), TemplatePlace());
        }
    }

    // The compositor may answer the editor's full-screen request after the toolbar has
    // opened, or the output may change size: the toolbar stays inside, above the canvas, and
    // goes back to where it was left once there is room again.
    void resizedEditorKeepsTheToolbarInsideAndAboveTheCanvas()
    {
        Store(settings::kToolbarLeft, 600);
        Store(settings::kToolbarTop, 500);
        OverlayEditor e(QSize(1024, 768));
        QCOMPARE(e.toolbar->pos(), QPoint(600, 500));
        e.window.resize(640, 480);
        QCOMPARE(e.toolbar->pos(),
                 QPoint(640 - ToolbarSize().width(), 480 - ToolbarSize().height()));
        QCOMPARE(UnderCentreOf(e, e.Button(CFSToolbar::kIdUndo)), e.Button(CFSToolbar::kIdUndo));
        e.window.resize(1280, 1024);
        QCOMPARE(e.toolbar->pos(), QPoint(600, 500));
        QCOMPARE(UnderCentreOf(e, e.Button(CFSToolbar::kIdUndo)), e.Button(CFSToolbar::kIdUndo));
        // Dragged meanwhile, the new place is the one it goes back to.
        e.DragBy(QPoint(-100, -100));
        e.window.resize(640, 480);
        e.window.resize(1280, 1024);
        QCOMPARE(e.toolbar->pos(), QPoint(500, 400));
    }

    // The window opens smaller than the screen it is about to fill: a stored place beyond
    // that first size is taken once the window has grown to it.
    void storedPlaceBeyondTheFirstSizeIsReachedWhenTheWindowGrows()
    {
        Store(settings::kToolbarLeft, 900);
        Store(settings::kToolbarTop, 700);
        OverlayEditor e(QSize(640, 480));
        QCOMPARE(e.toolbar->pos(), TemplatePlace());
        e.window.resize(1280, 1024);
        QCOMPARE(e.toolbar->pos(), QPoint(900, 700));
    }

    // Each control, pressed where the pointer finds it in the editor window, after the
    // editor has raised its canvas; the colour drop-downs show with their tool.
    void everyControlIsReachableByThePointer_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("toolBefore");
        QTest::addColumn<int>("toolAfter");
        QTest::addColumn<QString>("calls");
        QTest::newRow("highlighter") << 1012 << 2 << 1 << "";
        QTest::newRow("box") << 1008 << 1 << 2 << "";
        QTest::newRow("note") << 1009 << 1 << 7 << "";
        QTest::newRow("crop") << 1017 << 1 << 3 << "";
        QTest::newRow("undo") << 1002 << 2 << 2 << "";
        QTest::newRow("highlighter colour") << 1033 << 1 << 1 << "";
        QTest::newRow("box colour") << 1034 << 2 << 2 << "";
        QTest::newRow("send") << 1 << 1 << 1 << "send";
        QTest::newRow("cancel") << 2 << 1 << 1 << "cancel";
        QTest::newRow("help") << 57670 << 1 << 1 << "cancel";
        QTest::newRow("settings") << 4 << 1 << 1 << "login,cancel";
    }
    void everyControlIsReachableByThePointer()
    {
        QFETCH(int, id);
        QFETCH(int, toolBefore);
        QFETCH(int, toolAfter);
        QFETCH(QString, calls);
        FakeXdgOpen opener;
        OverlayEditor e;
        auto projects = Projects({"Email", "Docs"});
        e.toolbar->FillProjectMenu(projects.get());
        e.toolbar->SelectTool(toolBefore);
        e.picture->m_markups.clear();
        e.canvas.SetTool(tool::Box);
        Press(&e.canvas, QPoint(500, 400));
        Move(&e.canvas, QPoint(600, 500));
        Release(&e.canvas, QPoint(600, 500));
        e.toolbar->SelectTool(toolBefore);
        QCOMPARE(e.picture->m_markups.size(), size_t(1));
        e.window.resize(1000, 760); // the canvas is raised

        StyleButton* button = e.Button(id);
        QVERIFY(button->isVisible());
        QVERIFY(e.window.rect().contains(button->geometry().translated(e.toolbar->pos())));
        QWidget* found = UnderCentreOf(e, button);
        QCOMPARE(found, static_cast<QWidget*>(button));

        // A drop-down opens its menu; the first entry is chosen.
        QString opened;
        QTimer::singleShot(200, this, [&opened] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                opened = QStringLiteral("menu");
                QTest::keyClick(menu, Qt::Key_Down);
                QTest::keyClick(menu, Qt::Key_Return);
            }
        });
        QTest::mouseClick(found, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
        QTest::qWait(50);
        if (id == 1 || id == 1033 || id == 1034) {
            QCOMPARE(opened, QStringLiteral("menu"));
        }
        QCOMPARE(e.host.calls.join(','), calls);
        if (id == 1) {
            QCOMPARE(e.host.sent.front(), (*projects)[0].get());
        } else if (id == 1033) {
            QCOMPARE(e.picture->m_nHighlightColour, 0); // black, the menu's first
        } else if (id == 1034) {
            QCOMPARE(e.picture->m_nBoxColour, 0);
        } else if (id == 57670) {
            QCOMPARE(opener.Opened(), QStringList({QString::fromUtf8(build_config::kSupportUrl)}));
        }
        if (!calls.contains(QStringLiteral("cancel"))) {
            QCOMPARE(e.picture->m_nTool, toolAfter);
            QCOMPARE(e.picture->m_markups.size(), size_t(id == 1002 ? 0 : 1));
        } else {
            QTRY_VERIFY((e.toolbar == nullptr));
        }
    }

    // The program's accelerators reach the toolbar while the canvas has the keyboard.
    void acceleratorsWorkFromTheCanvas_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("markups");
        QTest::newRow("Ctrl+B") << int(Qt::Key_B) << 2 << 1;
        QTest::newRow("Ctrl+N") << int(Qt::Key_N) << 7 << 1;
        QTest::newRow("Ctrl+R") << int(Qt::Key_R) << 3 << 1;
        QTest::newRow("Ctrl+H") << int(Qt::Key_H) << 1 << 1;
        QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << 2 << 0;
    }
    void acceleratorsWorkFromTheCanvas()
    {
        QFETCH(int, key);
        QFETCH(int, tool);
        QFETCH(int, markups);
        OverlayEditor e;
        CAcceleratorFilter filter(e.host.accelerators);
        e.toolbar->SelectTool(tool == tool::Highlighter ? tool::Box : tool::Highlighter);
        e.canvas.SetTool(tool::Box);
        Press(&e.canvas, QPoint(500, 400));
        Move(&e.canvas, QPoint(600, 500));
        Release(&e.canvas, QPoint(600, 500));
        if (key == Qt::Key_Z) {
            e.toolbar->SelectTool(tool::Box);
        }
        e.canvas.setFocus();
        QTest::keyClick(&e.canvas, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(e.picture->m_nTool, tool);
        QCOMPARE(e.toolbar->Button(1008)->isChecked(), tool == tool::Box);
        QCOMPARE(e.picture->m_markups.size(), size_t(markups));
    }

    // Inside the editor's dialog window a focused push button would take Enter as a click;
    // the toolbar's buttons never do. Escape closes, as on the toolbar's own window.
    void enterOnAFocusedButtonDoesNothingEscapeCloses_data()
    {
        QTest::addColumn<int>("id");
        QTest::newRow("undo") << 1002;
        QTest::newRow("cancel") << 2;
        QTest::newRow("box") << 1008;
    }
    void enterOnAFocusedButtonDoesNothingEscapeCloses()
    {
        QFETCH(int, id);
        OverlayEditor e;
        e.canvas.SetTool(tool::Box);
        Press(&e.canvas, QPoint(500, 400));
        Move(&e.canvas, QPoint(600, 500));
        Release(&e.canvas, QPoint(600, 500));
        e.toolbar->SelectTool(tool::Highlighter);
        e.Button(id)->setFocus();
        for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(e.Button(id), Qt::Key(key));
        }
        QTest::qWait(20);
        QVERIFY(e.host.calls.isEmpty());
        QCOMPARE(e.picture->m_markups.size(), size_t(1));
        QCOMPARE(e.picture->m_nTool, int(tool::Highlighter));
        QVERIFY(e.window.isVisible());
        QCOMPARE(e.window.result(), 0);
        QTest::keyClick(e.Button(id), Qt::Key_Escape);
        QCOMPARE(e.host.calls, QStringList({"cancel"}));
        QTRY_VERIFY((e.toolbar == nullptr));
    }
};

QTEST_MAIN(TestFSToolbarOverlay)
#include "tst_fs_toolbar_overlay.moc"
