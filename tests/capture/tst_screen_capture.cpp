// The screen capture over the stand-in screen: window choice, crop preset, image and
// process name, on the offscreen platform.

#include "capture/screen_capture.h"
#include "editor/model/picture.h"
#include "platform/screen/stand_in_screen_backend.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTest>

using screen::TopLevelWindow;
using screen::WindowId;

namespace {

// A desktop whose every pixel tells where it is, so a copy shows where it came from.
QImage Desktop()
{
    QImage image(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Red and green hold the position modulo 256, and blue holds which 256-pixel block it
            // is in, so no two pixels of the 800 x 600 image are alike. Pixel (300, 550) has red
            // 44, green 38 and blue 1 * 16 + 2 = 18.
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 16 + (y / 256)));
        }
    }
    return image;
}

// A plain visible window, the starting point from which the tests change the flags they are about.
TopLevelWindow Shown(WindowId id)
{
    TopLevelWindow flags;
    flags.id = id;
    flags.visible = true;
    return flags;
}

StandInScreenBackend::Window At(const TopLevelWindow& flags, const QRect& client, qint64 pid = 0,
                                WindowId parent = 0)
{
    StandInScreenBackend::Window window;
    window.flags = flags;
    window.clientRect = client;
    // A top-level window gets a frame of 1 left, 20 top, 1 right and 5 bottom; a child gets none.
    // A client area of (100, 100) with size 400 x 300 therefore has an outer rectangle of (99, 80)
    // with size 402 x 325.
    window.frame = parent ? QMargins() : QMargins(1, 20, 1, 5);
    window.processId = pid;
    window.parent = parent;
    return window;
}

// The cropper's end point lies one past the last pixel, while this QRect constructor takes the
// last pixel itself, hence the subtraction. Start (99, 80) and end (501, 405) give a size of 402 x
// 325.
QRect Crop(const CPicture& picture)
{
    return QRect(picture.m_pCropper->m_ptStart, picture.m_pCropper->m_ptEnd - QPoint(1, 1));
}

} // namespace

// Needed for the test data: with the element type declared, Qt can also carry a QList of it in a
// column.
Q_DECLARE_METATYPE(TopLevelWindow)

class TestScreenCapture : public QObject
{
    Q_OBJECT

private slots:
    void offscreenPlatformGetsTheStandIn()
    {
        QVERIFY(dynamic_cast<StandInScreenBackend*>(screen::CreateScreenBackend().get()));
        // Nothing set up: the desktop is empty and no capture has an image.
        StandInScreenBackend empty;
        CPicture picture;
        CScreenCapture(empty).CaptureScreen(&picture, 1, true);
        QVERIFY(!picture.m_pBitmap);
    }

    void filter_data()
    {
        QTest::addColumn<QList<TopLevelWindow>>("windows"); // top first
        QTest::addColumn<WindowId>("expected");
        // Builds a shown window, lets the row change its flags and returns the result, so each row
        // spells out just what differs.
        auto with = [](WindowId id, auto change) {
            TopLevelWindow window = Shown(id);
            change(window);
            return window;
        };
        // Lies below the window under test in the rows that use it: an expected id of 20 means the
        // upper window was passed over, 10 that it was taken.
        const TopLevelWindow plain = Shown(20);
        QTest::newRow("topmost shown window")
            << QList<TopLevelWindow>{Shown(10), plain} << WindowId(10);
        QTest::newRow("hidden is skipped")
            << QList{with(10, [](auto& w) { w.visible = false; }), plain} << WindowId(20);
        QTest::newRow("minimised is skipped")
            << QList{with(10, [](auto& w) { w.minimised = true; }), plain} << WindowId(20);
        QTest::newRow("child is skipped")
            << QList{with(10, [](auto& w) { w.hasParent = true; }), plain} << WindowId(20);
        QTest::newRow("tool window is skipped")
            << QList{with(10, [](auto& w) { w.toolWindow = true; }), plain} << WindowId(20);
        QTest::newRow("owned window is skipped")
            << QList{with(10, [](auto& w) { w.owned = true; }), plain} << WindowId(20);
        QTest::newRow("owned app window is taken")
            << QList{with(10, [](auto& w) { w.owned = w.appWindow = true; }), plain}
            << WindowId(10);
        QTest::newRow("owned tool app window is taken")
            << QList{with(10, [](auto& w) { w.owned = w.appWindow = w.toolWindow = true; }), plain}
            << WindowId(10);
        // Together with the rows above, this gives the rule for a visible, unminimised window
        // without a parent: an owned one needs the app flag, and then the tool flag does not
        // matter; an unowned one must not be a tool window, whatever its app flag.
        QTest::newRow("app flag alone does not make an unowned tool window")
            << QList{with(10, [](auto& w) { w.toolWindow = w.appWindow = true; }), plain}
            << WindowId(20);
        QTest::newRow("every window minimised")
            << QList{with(10, [](auto& w) { w.minimised = true; }), with(20,
                                                                         [](auto& w) {
                                                                             w.minimised = true;
                                                                             w.visible = false;
                                                                         })}
            << WindowId(0);
        // Id 0 stands for no window found.
        QTest::newRow("no windows") << QList<TopLevelWindow>{} << WindowId(0);
    }

    void filter()
    {
        QFETCH(QList<TopLevelWindow>, windows);
        QFETCH(WindowId, expected);
        StandInScreenBackend screen;
        screen.SetDesktop(Desktop());
        for (const TopLevelWindow& flags : windows) {
            // The windows share one rectangle, so only their flags and their order can decide. The
            // first one added is the topmost.
            screen.AddWindow(At(flags, QRect(100, 100, 200, 100)));
        }
        CScreenCapture capture(screen);
        QCOMPARE(capture.FindApplicationWindow(), expected);
        CPicture picture;
        capture.CaptureScreen(&picture, 2, true);
        // An application capture that finds no window leaves the picture without an image and does
        // not fall back to the desktop.
        QCOMPARE(bool(picture.m_pBitmap), expected != 0);
    }

    void cropPresetOnTheChosenWindow_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QRect>("crop");
        QTest::addColumn<QString>("process");
        QTest::newRow("full screen") << 1 << QRect(0, 0, 800, 600) << "desktop";
        // A type that is not known is treated like the full screen.
        QTest::newRow("unknown type") << 9 << QRect(0, 0, 800, 600) << "desktop";
        QTest::newRow("application") << 2 << QRect(99, 80, 402, 325) << "editor";
        QTest::newRow("content") << 3 << QRect(200, 150, 200, 200) << "viewer";
    }

    void cropPresetOnTheChosenWindow()
    {
        QFETCH(int, type);
        QFETCH(QRect, crop);
        QFETCH(QString, process);
        StandInScreenBackend screen;
        screen.SetDesktop(Desktop());
        screen.AddWindow(At(Shown(10), QRect(100, 100, 400, 300), 42));
        // The child covers the centre (300, 250) of its parent's client area; the one
        // above it is hidden and so does not count.
        TopLevelWindow hidden = Shown(12);
        hidden.visible = false;
        screen.AddWindow(At(hidden, QRect(100, 100, 400, 300), 0, 10));
        screen.AddWindow(At(Shown(11), QRect(200, 150, 200, 200), 43, 10));
        // The full screen takes its name from process 0. The other two names are given in mixed
        // case and upper case because the picture must hold them in lower case.
        screen.SetProcessName(0, "desktop");
        screen.SetProcessName(42, "Editor");
        screen.SetProcessName(43, "VIEWER");

        CPicture picture;
        CScreenCapture(screen).CaptureScreen(&picture, type, true);
        QVERIFY(picture.m_pBitmap);
        // With a crop preset the image is the whole desktop whatever the type; the chosen window
        // shows up in the crop and the process name alone.
        QCOMPARE(*picture.m_pBitmap, Desktop());
        QCOMPARE(picture.m_rcImage, QRect(0, 0, 800, 600));
        QVERIFY(picture.m_pCropper->m_bActive);
        QCOMPARE(Crop(picture), crop);
        QCOMPARE(picture.m_strProcess, process);
    }

    void withoutCropTheImageIsTheClientArea()
    {
        StandInScreenBackend screen;
        screen.SetDesktop(Desktop());
        screen.AddWindow(At(Shown(10), QRect(100, 50, 300, 200), 42));
        screen.SetProcessName(42, "editor");
        CPicture picture;
        CScreenCapture(screen).CaptureScreen(&picture, 2, false);
        // The frame is left out here. A crop preset on the same window would include it and start
        // at (99, 30) with size 302 x 225.
        QCOMPARE(*picture.m_pBitmap, Desktop().copy(100, 50, 300, 200));
        // The image rectangle starts at the origin of the copy, not at the window's place on the
        // screen.
        QCOMPARE(picture.m_rcImage, QRect(0, 0, 300, 200));
        QVERIFY(!picture.m_pCropper->m_bActive);
        QCOMPARE(picture.m_strProcess, QString("editor"));
    }

    void contentWithoutChildIsTheApplicationWindow()
    {
        StandInScreenBackend screen;
        screen.SetDesktop(Desktop());
        screen.AddWindow(At(Shown(10), QRect(100, 100, 400, 300), 42));
        // The parent's centre is (300, 250), and this child ends at 149 in both directions.
        screen.AddWindow(At(Shown(11), QRect(100, 100, 50, 50), 43, 10)); // off the centre
        CPicture application;
        CPicture content;
        CScreenCapture(screen).CaptureScreen(&application, 2, true);
        CScreenCapture(screen).CaptureScreen(&content, 3, true);
        QCOMPARE(Crop(content), Crop(application));
        QCOMPARE(*content.m_pBitmap, *application.m_pBitmap);
    }

    void contentOfAnEmptyClientAreaGivesNoImage()
    {
        StandInScreenBackend screen;
        screen.SetDesktop(Desktop());
        // The frame alone would still measure 2 x 25, so it is the empty client area that must
        // rule the image out.
        screen.AddWindow(At(Shown(10), QRect(100, 100, 0, 0), 42));
        CPicture picture;
        CScreenCapture(screen).CaptureScreen(&picture, 3, true);
        QVERIFY(!picture.m_pBitmap);
    }

    void windowPartlyOffTheScreenIsNotClipped()
    {
        StandInScreenBackend screen;
        screen.SetDesktop(Desktop());
        screen.AddWindow(At(Shown(10), QRect(-50, 500, 300, 200), 42));
        CPicture picture;
        CScreenCapture(screen).CaptureScreen(&picture, 2, true);
        QCOMPARE(picture.m_pBitmap->size(), QSize(800, 600));
        // The frame is added without clipping: -50 - 1 = -51 and 500 - 20 = 480. With an outer
        // size of 302 x 225 the end is (251, 705), below the bottom edge at 600.
        QCOMPARE(picture.m_pCropper->m_ptStart, QPoint(-51, 480));
        QCOMPARE(picture.m_pCropper->m_ptEnd, QPoint(251, 705));

        // Copied alone, the part off the screen is black.
        CPicture alone;
        CScreenCapture(screen).CaptureScreen(&alone, 2, false);
        QCOMPARE(alone.m_pBitmap->size(), QSize(300, 200));
        QCOMPARE(alone.m_pBitmap->pixel(10, 10), qRgb(0, 0, 0));
        // Column 60 of the copy is screen column -50 + 60 = 10, and row 10 is 510, so this pixel
        // is on the screen. Column 10 above was screen column -40.
        QCOMPARE(alone.m_pBitmap->pixel(60, 10), Desktop().pixel(10, 510));
    }

    void newCaptureReplacesThePrevious()
    {
        StandInScreenBackend screen;
        screen.SetDesktop(Desktop());
        screen.AddWindow(At(Shown(10), QRect(100, 100, 300, 200), 42));
        screen.SetProcessName(42, "editor");
        CScreenCapture capture(screen);
        CPicture picture;
        capture.CaptureScreen(&picture, 2, true);
        // The second capture differs in type and has no crop, so whatever survives from the first
        // one shows in the checks below.
        capture.CaptureScreen(&picture, 1, false);
        QCOMPARE(picture.m_pBitmap->size(), QSize(800, 600));
        QVERIFY(!picture.m_pCropper->m_bActive);
        // Process 0 has no name in this test; "editor" here would be left over from the first
        // capture.
        QCOMPARE(picture.m_strProcess, QString());
        // Copying from window 0 yields nothing, and the old image must go as well.
        capture.CopyWindowImage(&picture, 0);
        QVERIFY(!picture.m_pBitmap);
    }

    void processName_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("browserVersion");
        QTest::addColumn<QString>("name");
        QTest::newRow("lower-cased") << "Firefox-ESR"
                                     << ""
                                     << "firefox-esr";
        // The version is appended in brackets for this browser alone, and its name is recognised
        // whatever the case.
        QTest::newRow("browser with version") << "IEXPLORE.EXE"
                                              << "11.0.19041.1"
                                              << "iexplore.exe(11.0.19041.1)";
        QTest::newRow("browser without version") << "iexplore.exe"
                                                 << ""
                                                 << "iexplore.exe";
        QTest::newRow("version only for the browser") << "xterm"
                                                      << "11.0"
                                                      << "xterm";
        // Without a process name the result stays empty, even though a browser version is known.
        QTest::newRow("process not found") << ""
                                           << "11.0"
                                           << "";
    }

    void processName()
    {
        QFETCH(QString, executable);
        QFETCH(QString, browserVersion);
        QFETCH(QString, name);
        StandInScreenBackend screen;
        screen.SetProcessName(42, executable);
        screen.SetBrowserVersion(browserVersion);
        QCOMPARE(CScreenCapture(screen).GetProcessNameById(42), name);
    }
};

int main(int argc, char** argv)
{
    // Creating the application object loads the platform plugin, so it has to come before the
    // first test. The value of qExec, the number of failed tests, becomes the exit code.
    QGuiApplication app(argc, argv);
    TestScreenCapture test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen_capture.moc"
