// The focused window from sway's get_tree answer: which node counts, and where its frame and
// surface lie relative to the output layout's corner (where a screenshot begins).
#include "platform/screen/sway_ipc.h"

#include <QTest>

namespace {

// Two outputs side by side, the left one at a negative x: the layout's corner is (-1280, 0).
// A tiled window with a title bar on the right output, a floating one on the left; the
// placeholder "FOCUS" marks the node that has the focus.
const char kTree[] = R"({
  "id": 1, "type": "root", "rect": {"x": -1280, "y": 0, "width": 3200, "height": 1080},
  "nodes": [
    {"id": 3, "type": "output", "rect": {"x": -1280, "y": 0, "width": 1280, "height": 1024},
     "nodes": [
       {"id": 4, "type": "workspace", "focused": FOCUS4,
        "rect": {"x": -1280, "y": 0, "width": 1280, "height": 1024},
        "nodes": [],
        "floating_nodes": [
          {"id": 12, "type": "floating_con", "pid": 4242, "visible": true, "focused": FOCUS12,
           "rect": {"x": -1000, "y": 200, "width": 504, "height": 402},
           "window_rect": {"x": 2, "y": 0, "width": 500, "height": 400},
           "deco_rect": {"x": 0, "y": 0, "width": 504, "height": 25}}
        ]}
     ]},
    {"id": 5, "type": "output", "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080},
     "nodes": [
       {"id": 6, "type": "workspace", "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080},
        "nodes": [
          {"id": 20, "type": "con", "layout": "splitv", "focused": FOCUS20, "nodes": [
            {"id": 21, "type": "con", "pid": 777, "visible": true, "focused": FOCUS21,
             "rect": {"x": 0, "y": 25, "width": 1920, "height": 1055},
             "window_rect": {"x": 2, "y": 0, "width": 1916, "height": 1053},
             "deco_rect": {"x": 0, "y": 0, "width": 1920, "height": 25}},
            {"id": 22, "type": "con", "pid": 778, "visible": false, "focused": FOCUS22,
             "rect": {"x": 0, "y": 25, "width": 1920, "height": 1055},
             "window_rect": {"x": 2, "y": 0, "width": 1916, "height": 1053},
             "deco_rect": {"x": 0, "y": 0, "width": 1920, "height": 25}}
          ]}
        ]}
     ]}
  ]
})";

QByteArray TreeFocusedOn(int id)
{
    QByteArray tree(kTree);
    for (int node : {4, 12, 20, 21, 22}) {
        tree.replace("FOCUS" + QByteArray::number(node) + ',',
                     node == id ? QByteArray("true,") : QByteArray("false,"));
    }
    return tree;
}

} // namespace

class TestSwayTree : public QObject
{
    Q_OBJECT

private slots:
    void theFocusedWindow_data()
    {
        QTest::addColumn<QByteArray>("tree");
        QTest::addColumn<bool>("found");
        QTest::addColumn<quint32>("id");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("client");
        QTest::addColumn<qint64>("pid");

        // The title bar above the container's rectangle belongs to the frame.
        QTest::newRow("tiled, right output")
            << TreeFocusedOn(21) << true << 21u << QRect(1280, 0, 1920, 1080)
            << QRect(1282, 25, 1916, 1053) << qint64(777);
        QTest::newRow("floating, left output")
            << TreeFocusedOn(12) << true << 12u << QRect(280, 175, 504, 427)
            << QRect(282, 200, 500, 400) << qint64(4242);
        // No window has the focus: an empty workspace, a split container, a hidden tab.
        QTest::newRow("workspace")
            << TreeFocusedOn(4) << false << 0u << QRect() << QRect() << qint64(0);
        QTest::newRow("split container")
            << TreeFocusedOn(20) << false << 0u << QRect() << QRect() << qint64(0);
        QTest::newRow("hidden") << TreeFocusedOn(22) << false << 0u << QRect() << QRect()
                                << qint64(0);
        QTest::newRow("nothing focused")
            << TreeFocusedOn(0) << false << 0u << QRect() << QRect() << qint64(0);
        QTest::newRow("not json") << QByteArray("{\"id\": 1, ") << false << 0u << QRect() << QRect()
                                  << qint64(0);
    }
    void theFocusedWindow()
    {
        QFETCH(QByteArray, tree);
        QFETCH(bool, found);
        const std::optional<screen::SwayWindow> window = screen::FocusedWindowInTree(tree);
        QCOMPARE(window.has_value(), found);
        if (!found) {
            return;
        }
        QTEST(window->id, "id");
        QTEST(window->frame, "frame");
        QTEST(window->client, "client");
        QTEST(window->processId, "pid");
    }
};

QTEST_GUILESS_MAIN(TestSwayTree)
#include "tst_sway_tree.moc"
