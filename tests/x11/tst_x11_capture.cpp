// The screen capture against a real X server (Xvfb with openbox, started by the CTest
// fixture), with real windows of a second process (quorvel_test_window) and of xterm.

#include "capture/screen_capture.h"
#include "editor/model/picture.h"
#include "platform/screen/x11_screen_backend.h"
#include "x11/x_tools.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <chrono>
#include <signal.h>
#include <thread>

using screen::WindowId;

namespace {

// The oracle for rectangles: xwininfo and xprop, not our own code.
QRect XwininfoRect(WindowId window)
{
    // This is the client area in screen coordinates, without the window manager's frame.
    const QString info = Run("xwininfo", {"-id", QString::number(window)});
    return QRect(Field(info, "Absolute upper-left X"), Field(info, "Absolute upper-left Y"),
                 Field(info, "Width"), Field(info, "Height"));
}

// The client rectangle grown by the window manager's frame. xprop lists left, right, top, bottom,
// while QMargins takes left, top, right, bottom, hence the index order 0, 2, 1, 3. For example,
// extents 1, 1, 20, 5 turn a 400x300 client at 100,100 into 402x325 at 99,80. Without the property
// the margins stay 0 and the client rectangle is returned.
QRect FrameRect(WindowId window)
{
    const QString extents =
        Run("xprop", {"-id", QString::number(window), "_NET_FRAME_EXTENTS"}).section('=', 1);
    const QStringList values = extents.split(',');
    QMargins margins;
    if (values.size() == 4) {
        margins =
            QMargins(values[0].toInt(), values[2].toInt(), values[1].toInt(), values[3].toInt());
    }
    return XwininfoRect(window).marginsAdded(margins);
}

// Returns 0 when the file is missing or holds no number. Callers must check for that before
// sending a signal, because kill() with pid 0 signals the caller's whole process group.
qint64 SessionPid(const char* program)
{
    QFile file(qEnvironmentVariable("QUORVEL_X11_SESSION") + "/" + program + ".pid");
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

// m_ptEnd lies one past the last pixel, but this QRect constructor takes an inclusive corner. A
// crop from 0,0 to 1280,1024 becomes a rectangle of exactly 1280x1024.
QRect CropRect(const CPicture& picture)
{
    return QRect(picture.m_pCropper->m_ptStart, picture.m_pCropper->m_ptEnd - QPoint(1, 1));
}

// A deep copy of the picture's pixels as they are now. Captures over MIT-SHM share memory
// with the server's segments: comparing two live pictures would compare a segment with
// itself if the pool ever handed out one still in use.
QImage Snapshot(const CPicture& picture)
{
    return picture.m_pBitmap ? picture.m_pBitmap->copy() : QImage();
}

// The picture must have a bitmap. Its image starts at the screen's origin, so screen coordinates
// from xwininfo can be used unchanged.
QColor PixelAt(const CPicture& picture, const QPoint& point)
{
    return picture.m_pBitmap->pixelColor(point);
}

// Whether the address lies in a System V shared memory mapping of this process.
bool InSharedSegment(const void* address)
{
    // Each line of the file starts with an address range in hexadecimal, "start-end", whose end is
    // exclusive; System V segments show a name with SYSV in it. If the file cannot be read the
    // answer is false, so the checks that use it fail instead of passing unnoticed.
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly)) {
        return false;
    }
    const auto where = quintptr(address);
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> range = line.left(line.indexOf(' ')).split('-');
        if (range.size() == 2 && line.contains("SYSV") &&
            range[0].toULongLong(nullptr, 16) <= where &&
            where < range[1].toULongLong(nullptr, 16)) {
            return true;
        }
    }
    return false;
}

// A window of the test process itself. No other window here is magenta, so that colour in a
// capture can only come from this one.
class OwnWindow : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), Qt::magenta);
    }
};

} // namespace

// The tests put real windows on the screen, capture through CScreenCapture and compare the result
// with what xwininfo and xprop report. They share one backend, opened in initTestCase, and expect
// a screen of 1280x1024. Windows belong to child processes that cleanup ends after each test, so
// each test starts without those of the one before.
class TestX11Capture : public QObject
{
    Q_OBJECT

private:
    // Opened without explicit options. Tests that need a certain copy path, or a connection older
    // than a change of the screen, open a backend of their own.
    std::unique_ptr<X11ScreenBackend> m_screen;
    // Holds the programs started by Open and OpenForeign, also those that never showed a window,
    // so that cleanup ends them too.
    std::vector<std::unique_ptr<QProcess>> m_processes;

    // Opens a test window and waits until it is on the screen; 0 when it never came.
    WindowId Open(const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        // Error output goes to the test's own, which leaves standard output carrying just the
        // window id.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(qEnvironmentVariable("QUORVEL_TEST_WINDOW"), arguments);
        const QDeadlineTimer deadline(15000);
        // Ends with a complete line, with the end of the process or after 15 seconds. In the last
        // two cases the line read below is normally empty and converts to 0, which callers check
        // with QVERIFY.
        while (!process->canReadLine() && process->state() != QProcess::NotRunning &&
               !deadline.hasExpired()) {
            process->waitForReadyRead(100);
        }
        const WindowId id = process->readLine().trimmed().toUInt();
        m_processes.push_back(std::move(process));
        return id;
    }

    // Starts a program and waits until one of its windows is listed; 0 when none came.
    WindowId OpenForeign(const QString& program, const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->start(program, arguments);
        process->waitForStarted();
        const qint64 pid = process->processId();
        m_processes.push_back(std::move(process));
        const QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            for (const screen::TopLevelWindow& window : m_screen->TopLevelWindows()) {
                // A foreign program does not print its window's id, so the window is found by its
                // owner. That needs the started process to own the window itself; a wrapper that
                // leaves it to another process would not match.
                if (window.visible && m_screen->WindowProcessId(window.id) == pid) {
                    QTest::qWait(300); // its first paint
                    return window.id;
                }
            }
            QTest::qWait(20);
        }
        return 0;
    }

    std::unique_ptr<CPicture> Capture(int type) { return Capture(type, *m_screen); }

    // Each call uses a new CScreenCapture, so nothing but the backend links one capture to the
    // next.
    std::unique_ptr<CPicture> Capture(int type, X11ScreenBackend& screen)
    {
        CScreenCapture capture(screen);
        auto picture = std::make_unique<CPicture>();
        capture.CaptureScreen(picture.get(), type, true);
        return picture;
    }

    // A capture cropped to `window`: its frame, its owner and its pixels.
    void VerifyCapturedWindow(const CPicture& picture, WindowId window, const QString& process,
                              const QColor& colour)
    {
        // A failed check returns from this helper alone. The test counts as failed, but the
        // calling function carries on.
        QVERIFY(picture.m_pBitmap);
        // A window capture still holds the whole screen; the window is marked only by the crop.
        QCOMPARE(picture.m_pBitmap->size(), QSize(1280, 1024));
        QCOMPARE(picture.m_rcImage, QRect(0, 0, 1280, 1024));
        QVERIFY(picture.m_pCropper->m_bActive);
        QCOMPARE(CropRect(picture), FrameRect(window));
        QCOMPARE(picture.m_strProcess, process);
        // An invalid colour skips the pixel check, for windows whose centre is off the screen or
        // whose colour is not known.
        if (colour.isValid()) {
            QCOMPARE(PixelAt(picture, XwininfoRect(window).center()), colour);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!SessionDisplay().isEmpty(), "no X session: run the x11 fixture");
        m_screen = X11ScreenBackend::Open(qPrintable(SessionDisplay()));
        QVERIFY(m_screen);
        // Without shared memory on the fixture's server, the tests of that path would prove
        // nothing, so the run stops here.
        QVERIFY(m_screen->UsesShm());
        QVERIFY(dynamic_cast<X11ScreenBackend*>(screen::CreateScreenBackend().get()));
        // No Internet Explorer here.
        QCOMPARE(CScreenCapture(*m_screen).GetBrowserVersionSuffix(), QString());
    }

    void cleanup()
    {
        for (auto& process : m_processes) {
            process->kill();
            process->waitForFinished();
        }
        m_processes.clear();
        // Gives the server and the window manager time to drop the windows of the killed processes
        // before the next test opens its own.
        QTest::qWait(100);
    }

    void fullScreenCropsTheWholeImage()
    {
        const WindowId window = Open({"--pos", "200,150", "--colour", "#20c040"});
        QVERIFY(window);
        // 1 is the full screen; 0 and 7 are expected to give the same result. Types 2 and 3, which
        // pick a window, have their own tests.
        for (const int type : {1, 0, 7}) {
            const std::unique_ptr<CPicture> picture = Capture(type);
            QVERIFY(picture->m_pBitmap);
            QCOMPARE(picture->m_pBitmap->size(), QSize(1280, 1024));
            QVERIFY(picture->m_pCropper->m_bActive);
            QCOMPARE(picture->m_pCropper->m_ptStart, QPoint(0, 0));
            QCOMPARE(picture->m_pCropper->m_ptEnd, QPoint(1280, 1024));
            QCOMPARE(PixelAt(*picture, XwininfoRect(window).center()), QColor("#20c040"));
            // pixel() returns alpha in the top byte, so the shift leaves 0xff for an opaque pixel.
            QCOMPARE(picture->m_pBitmap->pixel(0, 0) >> 24, 0xffu); // opaque
            QCOMPARE(picture->m_strProcess, QString());             // the server owns the root
        }
    }

    // A resident program outlives changes of the screen size (a monitor plugged in or out).
    void captureFollowsTheScreenSize_data()
    {
        QTest::addColumn<bool>("useShm");
        QTest::addColumn<bool>("useRender");
        QTest::newRow("render") << true << true;
        QTest::newRow("shm") << true << false;
        QTest::newRow("plain") << false << false;
    }

    void captureFollowsTheScreenSize()
    {
        QFETCH(bool, useShm);
        QFETCH(bool, useRender);
        // Opened before the screen is resized, so the backend has to notice the new size by
        // itself.
        auto screen = X11ScreenBackend::Open(qPrintable(SessionDisplay()), {useShm, useRender});
        QVERIFY(screen);
        QVERIFY(Open({"--pos", "100,100", "--colour", "#20c040"}));
        // Returns the root size as it is after the call, so the comparisons below confirm the
        // change before anything is captured.
        const auto resize = [](const QString& size) {
            Run("xrandr", {"--fb", size});
            return RootSize();
        };
        // Shrinking the frame buffer can leave the output without a mode; switch it back on,
        // or every program started on this screen afterwards sees an empty screen.
        const auto restore = qScopeGuard([&] {
            // Runs on every way out, including the early return of a failed comparison, so that
            // later tests find the size they expect.
            resize("1280x1024");
            Run("xrandr", {"--output", "screen", "--auto"});
        });
        QCOMPARE(resize("1024x768"), QSize(1024, 768));
        CScreenCapture capture(*screen);
        // The second round runs with whatever the backend kept from the first, which must still
        // fit the smaller screen.
        for (int i = 0; i < 2; ++i) {
            CPicture picture;
            capture.CaptureScreen(&picture, 1, true);
            QVERIFY(picture.m_pBitmap);
            QCOMPARE(picture.m_pBitmap->size(), QSize(1024, 768));
            QCOMPARE(picture.m_pCropper->m_ptEnd, QPoint(1024, 768));
            // The test window has its default size of 400x300 at 100,100, so 300,250 lies inside
            // it and also inside the smaller screen.
            QCOMPARE(picture.m_pBitmap->pixelColor(300, 250), QColor("#20c040"));
        }
        // Growing is the harder direction for reused memory: at 4 bytes a pixel, 1024x768 needs
        // 3,145,728 bytes and 1280x1024 needs 5,242,880.
        QCOMPARE(resize("1280x1024"), QSize(1280, 1024));
        CPicture picture;
        capture.CaptureScreen(&picture, 1, true);
        QVERIFY(picture.m_pBitmap);
        QCOMPARE(picture.m_pBitmap->size(), QSize(1280, 1024));
    }

    void everyCopyPathGivesTheSamePixels()
    {
        QVERIFY(Open({"--pos", "100,100", "--colour", "#3366cc"}));
        QVERIFY(Open({"--pos", "700,500", "--size", "300x200", "--colour", "#cc6633"}));
        QVERIFY(m_screen->UsesRender());
        // The options are shared memory first, then Render. The shared backend covers the path
        // with both, these two cover the others, and the checks below make sure none has quietly
        // taken another path.
        auto shm = X11ScreenBackend::Open(qPrintable(SessionDisplay()), {true, false});
        auto plain = X11ScreenBackend::Open(qPrintable(SessionDisplay()), {false, false});
        QVERIFY(shm->UsesShm() && !shm->UsesRender());
        QVERIFY(!plain->UsesShm() && !plain->UsesRender());
        const QRect screen(0, 0, 1280, 1024);
        const std::unique_ptr<QImage> viaRender = m_screen->CopyScreenArea(screen);
        QVERIFY(viaRender);
        // A private copy taken before the other backends run, so the comparison uses what this
        // path delivered at that moment.
        const QImage renderPixels = viaRender->copy();
        const std::unique_ptr<QImage> viaShm = shm->CopyScreenArea(screen);
        const std::unique_ptr<QImage> viaPlain = plain->CopyScreenArea(screen);
        QVERIFY(viaShm && viaPlain);
        QCOMPARE(renderPixels, *viaPlain);
        QCOMPARE(*viaShm, *viaPlain);
        for (const QImage* image : {viaRender.get(), viaShm.get(), viaPlain.get()}) {
            QCOMPARE(image->pixel(0, 0) >> 24, 0xffu); // opaque, whatever the server sent
            QCOMPARE(image->pixelColor(400, 250), QColor("#3366cc"));
        }
        // The picture's image is the shared segment the server wrote, not a copy of it.
        QVERIFY(InSharedSegment(viaRender->constBits()));
        QVERIFY(InSharedSegment(viaShm->constBits()));

        // An area partly off the screen keeps its size; the part off the screen is black.
        const std::unique_ptr<QImage> corner = m_screen->CopyScreenArea(QRect(1200, 1000, 100, 50));
        QCOMPARE(corner->size(), QSize(100, 50));
        // Of the 100x50 area at 1200,1000 only 80x24 pixels are on the screen. Pixel 99,49 would
        // be 1299,1049 and so is black, while 10,10 is screen pixel 1210,1010 and must match the
        // full copy.
        QCOMPARE(corner->pixel(99, 49), qRgb(0, 0, 0));
        QCOMPARE(corner->pixel(10, 10), viaPlain->pixel(1210, 1010));
    }

    // A picture lives while the editor shows it; the next capture (another PrintScreen after
    // a send) must not write into its pixels.
    void livePictureKeepsItsPixelsAfterTheNextCapture_data()
    {
        QTest::addColumn<bool>("useShm");
        QTest::addColumn<bool>("useRender");
        QTest::newRow("render") << true << true;
        QTest::newRow("shm") << true << false;
        QTest::newRow("plain") << false << false;
    }

    void livePictureKeepsItsPixelsAfterTheNextCapture()
    {
        QFETCH(bool, useShm);
        QFETCH(bool, useRender);
        // Declared before the pictures and so destroyed after them; their pixels may lie in memory
        // that came from this backend.
        auto screen = X11ScreenBackend::Open(qPrintable(SessionDisplay()), {useShm, useRender});
        QVERIFY(screen);
        QVERIFY(Open({"--pos", "100,100", "--size", "300x200", "--colour", "#3366cc"}));
        std::unique_ptr<CPicture> first = Capture(1, *screen);
        const QImage firstPixels = Snapshot(*first);
        QCOMPARE(firstPixels.pixelColor(250, 200), QColor("#3366cc"));

        // Same place and size but another colour: if the second capture wrote into the first one's
        // memory, the first picture would visibly change.
        const WindowId covering =
            Open({"--pos", "100,100", "--size", "300x200", "--colour", "#cc6633"});
        QVERIFY(covering);
        const std::unique_ptr<CPicture> second = Capture(1, *screen);
        QCOMPARE(PixelAt(*second, XwininfoRect(covering).center()), QColor("#cc6633"));
        // Both pictures are alive here, so they must not share a buffer, and the first must still
        // equal its private copy.
        QVERIFY(first->m_pBitmap->constBits() != second->m_pBitmap->constBits());
        QCOMPARE(*first->m_pBitmap, firstPixels);

        // Once the first picture is gone, its memory may serve the next capture.
        const QImage secondPixels = Snapshot(*second);
        // The third capture may now take over the first picture's memory, but not that of the
        // second, which is still held. The screen has not changed, so both must show the same
        // pixels.
        first.reset();
        const std::unique_ptr<CPicture> third = Capture(1, *screen);
        QCOMPARE(*second->m_pBitmap, secondPixels);
        QCOMPARE(*third->m_pBitmap, secondPixels);
    }

    void applicationWindowFilter_data()
    {
        QTest::addColumn<QStringList>("top");
        QTest::addColumn<bool>("topIsTaken");
        // "%base" stands for the id of the lower window. That window does not exist yet when the
        // rows are built, so the test fills the id in later.
        const QStringList green = {"--pos", "400,300", "--colour", "#00ff00"};
        QTest::newRow("normal window") << green << true;
        QTest::newRow("owned dialog")
            << (green + QStringList{"--type", "dialog", "--transient-for", "%base"}) << true;
        QTest::newRow("parentless dialog") << (green + QStringList{"--type", "dialog"}) << true;
        QTest::newRow("owned utility")
            << (green + QStringList{"--type", "utility", "--transient-for", "%base"}) << false;
        QTest::newRow("parentless utility") << (green + QStringList{"--type", "utility"}) << false;
        QTest::newRow("splash") << (green + QStringList{"--type", "splash"}) << false;
        QTest::newRow("skip taskbar") << (green + QStringList{"--skip-taskbar"}) << false;
        QTest::newRow("owned dialog skipping the taskbar")
            << (green +
                QStringList{"--type", "dialog", "--transient-for", "%base", "--skip-taskbar"})
            << false;
        QTest::newRow("minimised") << (green + QStringList{"--minimised"}) << false;
    }

    void applicationWindowFilter()
    {
        QFETCH(QStringList, top);
        QFETCH(bool, topIsTaken);
        // The base opens first and so lies below. It covers x 100 to 599 and its centre is
        // 349,299, left of the upper window at 400,300. Its red centre therefore stays visible in
        // the rows where the base is expected.
        const WindowId base =
            Open({"--pos", "100,100", "--size", "500x400", "--colour", "#ff0000"});
        QVERIFY(base);
        top.replaceInStrings("%base", QString::number(base));
        const WindowId topWindow = Open(top);
        QVERIFY(topWindow);

        // When the upper window is filtered out, the search must go on to the one below rather
        // than give up.
        const WindowId expected = topIsTaken ? topWindow : base;
        QCOMPARE(CScreenCapture(*m_screen).FindApplicationWindow(), expected);
        const std::unique_ptr<CPicture> picture = Capture(2);
        VerifyCapturedWindow(*picture, expected, "quorvel_test_window",
                             QColor(topIsTaken ? "#00ff00" : "#ff0000"));
    }

    void onlyMinimisedWindowsGiveNoImage()
    {
        QVERIFY(Open({"--minimised"}));
        QVERIFY(Open({"--minimised", "--type", "dialog"}));
        QCOMPARE(CScreenCapture(*m_screen).FindApplicationWindow(), WindowId(0));
        // With no window to take, the picture gets neither a bitmap nor a cropper, so code that
        // uses a window capture has to test for that.
        for (const int type : {2, 3}) {
            const std::unique_ptr<CPicture> picture = Capture(type);
            QVERIFY(!picture->m_pBitmap);
            QVERIFY(!picture->m_pCropper);
        }
    }

    void windowPartlyOffScreenGivesACropBeyondTheImage()
    {
        const WindowId window = Open({"--pos", "1100,900", "--size", "400x300"});
        QVERIFY(window);
        const QRect frame = FrameRect(window);
        // Checks the test's own premise. right() and bottom() are inclusive and the last pixel of
        // the screen is 1279,1023, so these values mean that the frame really reaches beyond it.
        QVERIFY2(frame.right() >= 1280 && frame.bottom() >= 1024, "the window manager moved it");
        const std::unique_ptr<CPicture> picture = Capture(2);
        // No colour is given because the client's centre, 1299,1049, is outside the image.
        VerifyCapturedWindow(*picture, window, "quorvel_test_window", QColor());
        // The crop keeps the window's real extent and is not cut to the image, so code reading
        // pixels through it must allow for an end outside.
        QCOMPARE(picture->m_pCropper->m_ptEnd, frame.bottomRight() + QPoint(1, 1));
    }

    void contentWithoutChildAtTheCentreEqualsApplication_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no child") << QStringList{"--pos", "300,200"};
        // The child covers 0 to 49 in both directions, while the centre of the 400x300 client is
        // at 200,150. It must therefore not be chosen, and the result is the whole window.
        QTest::newRow("child off the centre")
            << QStringList{"--pos", "300,200", "--child", "50x50+0+0:blue"};
    }

    void contentWithoutChildAtTheCentreEqualsApplication()
    {
        QFETCH(QStringList, arguments);
        QVERIFY(Open(arguments));
        const std::unique_ptr<CPicture> application = Capture(2);
        // Copied before the second capture, so the comparison at the end does not depend on memory
        // the two captures might share.
        const QImage applicationPixels = Snapshot(*application);
        const std::unique_ptr<CPicture> content = Capture(3);
        QVERIFY(application->m_pBitmap && content->m_pBitmap);
        QCOMPARE(CropRect(*content), CropRect(*application));
        QCOMPARE(content->m_strProcess, application->m_strProcess);
        QCOMPARE(*content->m_pBitmap, applicationPixels);
    }

    void contentIsTheChildAtTheCentre()
    {
        // The child covers x 100 to 299 and y 100 to 199 of the client, which includes the
        // client's centre at 200,150.
        const WindowId window =
            Open({"--pos", "300,200", "--size", "400x300", "--child", "200x100+100+100:blue"});
        QVERIFY(window);
        const std::unique_ptr<CPicture> picture = Capture(3);
        QVERIFY(picture->m_pBitmap);
        const QRect client = XwininfoRect(window);
        QCOMPARE(CropRect(*picture), QRect(client.topLeft() + QPoint(100, 100), QSize(200, 100)));
        QCOMPARE(picture->m_strProcess, QString("quorvel_test_window"));
        QCOMPARE(PixelAt(*picture, CropRect(*picture).center()), QColor(Qt::blue));
    }

    void contentOfAnXtermIsItsTextWindow_data()
    {
        // Without XRes the owner comes from the client's _NET_WM_PID, which a child lacks.
        QTest::addColumn<bool>("useRes");
        QTest::newRow("owner via XRes") << true;
        QTest::newRow("owner via _NET_WM_PID") << false;
    }

    void contentOfAnXtermIsItsTextWindow()
    {
        QFETCH(bool, useRes);
        // The third option switches XRes on or off; both ways must name the same owner, for the
        // window and for its child.
        auto screen = X11ScreenBackend::Open(qPrintable(SessionDisplay()), {true, true, useRes});
        QVERIFY(screen);
        const WindowId xterm = OpenForeign("xterm", {"-geometry", "80x24+150+120"});
        QVERIFY(xterm);
        const QString tree = Run("xwininfo", {"-id", QString::number(xterm), "-children"});
        // xwininfo prints "1 child:" or "2 children:" and then one line for each, starting with
        // its id in hexadecimal. The first one listed is captured.
        const QString child =
            QRegularExpression(R"(child(?:ren)?:\s*\n\s*(0x[0-9a-f]+))").match(tree).captured(1);
        QVERIFY2(!child.isEmpty(), qPrintable(tree));

        const std::unique_ptr<CPicture> application = Capture(2, *screen);
        VerifyCapturedWindow(*application, xterm, "xterm", QColor());
        const std::unique_ptr<CPicture> content = Capture(3, *screen);
        QVERIFY(content->m_pBitmap);
        // The expected crop is the child's bare rectangle, without frame margins. Base 16 accepts
        // the leading "0x".
        QCOMPARE(CropRect(*content), XwininfoRect(child.toUInt(nullptr, 16)));
        QCOMPARE(content->m_strProcess, QString("xterm"));
    }

    void ownWindowsAreNeverTakenAndGoneBeforeTheCopy()
    {
        const WindowId other = Open({"--pos", "50,50", "--size", "300x200", "--colour", "#ff0000"});
        QVERIFY(other);
        OwnWindow own;
        own.setGeometry(700, 400, 300, 200);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        QTest::qWait(200);
        // Our window was shown last, yet the search must pass over it and return the other
        // process's window.
        QCOMPARE(CScreenCapture(*m_screen).FindApplicationWindow(), other);
        // Measured while the window is shown, since its frame is gone once it has been hidden.
        const QRect ownFrame = FrameRect(WindowId(own.winId()));
        // A full-screen capture does contain our window while it is visible. This proves that
        // magenta can be found at this point, which gives the check for its absence below its
        // meaning.
        QCOMPARE(Capture(1)->m_pBitmap->pixelColor(ownFrame.center()), QColor(Qt::magenta));

        // Hidden and captured at once while the window manager lags behind (stopped for a
        // moment): neither our pixels nor our frame may be in the image.
        const qint64 windowManager = SessionPid("openbox");
        QVERIFY(windowManager > 0);
        ::kill(pid_t(windowManager), SIGSTOP);
        // The window manager is stopped at this point, so it cannot remove the frame until it is
        // resumed.
        own.hide();
        // A second thread has to wake the window manager, because the capture below occupies this
        // one. It starts about 300 ms before the frame can go away.
        std::thread resume([windowManager] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(pid_t(windowManager), SIGCONT);
        });
        const QImage picture = Snapshot(*Capture(1));
        // Must come before any check that could return early: destroying a thread that was not
        // joined ends the program. It also guarantees that the window manager has been told to
        // continue.
        resume.join();
        QTest::qWait(500);
        const std::unique_ptr<CPicture> settled = Capture(1);
        // The settled capture, taken half a second later, shows the area as it looks once window
        // and frame are gone. The early one must already look the same, and the next check makes
        // sure that the reference itself is free of our colour.
        QCOMPARE(picture.copy(ownFrame), settled->m_pBitmap->copy(ownFrame));
        QVERIFY(settled->m_pBitmap->pixelColor(ownFrame.center()) != QColor(Qt::magenta));
    }
};

int main(int argc, char** argv)
{
    // The display comes from the fixture, which picks a free one when the tests run.
    qputenv("DISPLAY", SessionDisplay().toLocal8Bit());
    // Both variables must be set before the application object connects to the display, which is
    // why main is written out here instead of using QTEST_MAIN.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    TestX11Capture test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11_capture.moc"
