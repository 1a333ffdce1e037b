// The editor on a desktop of three monitors (Xvfb with RandR monitors set by this test), the
// primary one at an offset and parts of the desktop on no monitor at all. The desktop shows
// a pattern in which every pixel names its own position, so a view shifted by any amount, or
// a monitor left uncovered, shows as a difference.

#include "capture/screen_capture.h"
#include "delivery/send_dispatcher.h"
#include "editor/drawing_wnd.h"
#include "editor/model/cropper.h"
#include "editor/model/picture.h"
#include "editor/model/tool.h"
#include "editor_window/full_screen_dlg.h"
#include "platform/profile/profile.h"
#include "platform/screen/x11_screen_backend.h"
#include "service/credentials.h"
#include "service/sign_in_prompt.h"
#include "settings/profile_keys.h"
#include "support/loopback_shell.h"
#include "support/recording_messages.h"
#include "support/test_http_server.h"
#include "ui/command_target.h"
#include "x11/x_tools.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

const char kProjects[] = "<projects><project><id>7</id><name>Bugs</name></project></projects>";

// The desktop is 3000 x 1600; the monitors leave its top left corner and the top and bottom
// of its right edge uncovered.
const QRect kPrimary(0, 576, 1200, 1024);
const QRect kMiddle(1200, 0, 1000, 1600);
const QRect kRight(2200, 350, 800, 900);

QRgb PatternPixel(int x, int y)
{
    return qRgb(x & 0xff, y & 0xff, ((x >> 8) << 4) | (y >> 8));
}

QImage Pattern(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            line[x] = PatternPixel(x, y);
        }
    }
    return image;
}

// Compared as RGB: the top byte of a depth-24 screen's pixels means nothing.
QImage Rgb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB888);
}

// The root window through a connection of the test's own: its background, and its pixels.
class Root
{
public:
    Root() : m_c(xcb_connect(nullptr, nullptr))
    {
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
    }
    ~Root() { xcb_disconnect(m_c); }

    QSize Size() const { return QSize(m_screen->width_in_pixels, m_screen->height_in_pixels); }

    // Shows the image as the desktop's background (the window manager draws none).
    void SetBackground(const QImage& image)
    {
        const xcb_pixmap_t pixmap = xcb_generate_id(m_c);
        xcb_create_pixmap(m_c, m_screen->root_depth, pixmap, m_screen->root,
                          std::uint16_t(image.width()), std::uint16_t(image.height()));
        const xcb_gcontext_t gc = xcb_generate_id(m_c);
        xcb_create_gc(m_c, gc, pixmap, 0, nullptr);
        constexpr int kRows = 64; // well below the server's request size
        for (int y = 0; y < image.height(); y += kRows) {
            const int rows = std::min(kRows, image.height() - y);
            xcb_put_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, std::uint16_t(image.width()),
                          std::uint16_t(rows), 0, std::int16_t(y), 0, m_screen->root_depth,
                          std::uint32_t(image.bytesPerLine() * rows), image.constScanLine(y));
        }
        xcb_change_window_attributes(m_c, m_screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
        xcb_free_gc(m_c, gc);
        xcb_free_pixmap(m_c, pixmap);
        Refresh();
    }
    void SetBlack()
    {
        const std::uint32_t black = m_screen->black_pixel;
        xcb_change_window_attributes(m_c, m_screen->root, XCB_CW_BACK_PIXEL, &black);
        Refresh();
    }

    QImage Pixels()
    {
        QImage image(Size(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); y += 256) {
            const int rows = std::min(256, image.height() - y);
            xcb_get_image_reply_t* reply = xcb_get_image_reply(
                m_c,
                xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root, 0, std::int16_t(y),
                              std::uint16_t(image.width()), std::uint16_t(rows), ~0u),
                nullptr);
            if (!reply) {
                return QImage();
            }
            std::memcpy(image.scanLine(y), xcb_get_image_data(reply),
                        size_t(image.bytesPerLine()) * size_t(rows));
            std::free(reply);
        }
        return image;
    }

private:
    void Refresh()
    {
        xcb_clear_area(m_c, 0, m_screen->root, 0, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }

    xcb_connection_t* m_c;
    xcb_screen_t* m_screen;
};

class NoSignIn : public ISignInPrompt
{
public:
    int PromptSignIn(CInetComm*, const QString&, const QString&) override { return 3; }
};

class NoSend : public ISendDispatcher
{
public:
    int SendToProject(CInetComm*, const QString&, const QString&, const std::vector<CPicture*>*,
                      const QString&, CProject*, const CProductVersion*) override
    {
        return 0;
    }
};

// The editor window over the real screen, signed in to a loopback service.
struct Editor
{
    Editor()
    {
        TestHttpServer::Answer list;
        list.body = kProjects;
        server.SetDefault(list);
        settings::WriteInt(profile, settings::kCaptureType, 1); // the whole desktop
        StoreCredentials(profile, QStringLiteral("ann"), QStringLiteral("secret"));

        CBaseDialog::Collaborators base;
        UseLoopbackService(profile, base, server.Port(), dir.path());
        base.accelerators = &accelerators;
        base.messages = &messages;
        base.signIn = &signIn;
        EditorParts parts;
        parts.profile = &profile;
        parts.messages = &messages;
        parts.pictures = &capture;
        parts.sender = &sender;
        dlg = std::make_unique<CFullScreenDlg>(std::move(base), std::move(parts));
        dlg->OnInitDialog();
    }
    ~Editor() { dlg->OnDestroy(); }

    QTemporaryDir dir;
    Profile profile{dir.path()};
    TestHttpServer server;
    AcceleratorTarget accelerators;
    RecordingMessages messages;
    NoSignIn signIn;
    NoSend sender;
    std::unique_ptr<X11ScreenBackend> screen = X11ScreenBackend::Open();
    CScreenCapture capture{*screen};
    std::unique_ptr<CFullScreenDlg> dlg;
};

void Xdo(const QStringList& arguments)
{
    Run(QStringLiteral("xdotool"), arguments);
}

} // namespace

class TestX11Monitors : public QObject
{
    Q_OBJECT

private:
    Root m_root;
    QImage m_pattern;

private slots:
    void initTestCase()
    {
        QVERIFY2(!SessionDisplay().isEmpty(), "no X session: run with the x11_monitors fixture");
        // What Qt makes of the monitors main() set: three screens, the primary at an offset.
        QCOMPARE(QGuiApplication::screens().size(), 3);
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), kPrimary);
        QCOMPARE(m_root.Size(), QSize(3000, 1600));
        m_pattern = Pattern(m_root.Size());
    }

    void init() { m_root.SetBackground(m_pattern); }

    void theEditorCoversEveryMonitorPixelForPixel()
    {
        Editor e;
        e.dlg->StartCapture();
        QCOMPARE(e.dlg->State(), EditorState::Editing);
        QCOMPARE(Rgb(*e.dlg->Picture()->m_pBitmap), Rgb(m_pattern));
        // From here on the desktop itself is black: whatever the editor leaves uncovered, on
        // any monitor or off them all, shows black.
        m_root.SetBlack();
        const QImage expected = Rgb(m_pattern);
        QTRY_COMPARE_WITH_TIMEOUT(Rgb(m_root.Pixels()), expected, 10000);
        const QString info = Run("xwininfo", {"-id", QString::number(e.dlg->winId())});
        QVERIFY2(info.contains("-geometry 3000x1600+0+0"), qPrintable(info));
        e.dlg->OnCancel();
    }

    void aCropAcrossMonitorsKeepsTheDraggedArea()
    {
        Editor e;
        e.dlg->StartCapture();
        QCOMPARE(e.dlg->State(), EditorState::Editing);
        QTRY_COMPARE_WITH_TIMEOUT(Rgb(m_root.Pixels()), Rgb(m_pattern), 10000);
        e.dlg->Canvas().SetTool(tool::Crop);
        // From the primary monitor, across the middle one, to the right one.
        Xdo({"mousemove", "1000", "700", "mousedown", "1"});
        Xdo({"mousemove", "1800", "1000"});
        Xdo({"mousemove", "2500", "1200", "mouseup", "1"});
        CPicture* picture = e.dlg->Picture();
        const QRect dragged(QPoint(1000, 700), QPoint(2499, 1199));
        QTRY_VERIFY(!picture->m_bDrawing && picture->IsCropActive() &&
                    picture->m_pCropper->GetRect() == dragged);
        const std::unique_ptr<QImage> output = picture->Flatten(false);
        QVERIFY(output);
        QCOMPARE(Rgb(*output), Rgb(m_pattern.copy(dragged)));
        e.dlg->OnCancel();
    }
};

namespace {

// Three monitors on Xvfb's one output: the primary one keeps the output, the others are
// virtual. Set before Qt starts (so through the shell, without QProcess), so that its first
// look at the screens sees them.
bool SetMonitors()
{
    const auto geometry = [](const QRect& r) {
        // Sizes in millimetres at 96 dots per inch.
        return QStringLiteral("%1/%2x%3/%4+%5+%6")
            .arg(r.width())
            .arg(r.width() * 254 / 960)
            .arg(r.height())
            .arg(r.height() * 254 / 960)
            .arg(r.x())
            .arg(r.y());
    };
    const QString script = QStringLiteral("output=$(xrandr | sed -n 2p | cut -d' ' -f1) && "
                                          "xrandr --setmonitor middle %1 none && "
                                          "xrandr --setmonitor right %2 none && "
                                          "xrandr --setmonitor primary %3 \"$output\" && "
                                          "xrandr --output \"$output\" --primary && "
                                          "xrandr --listmonitors | grep -q '^Monitors: 3$'")
                               .arg(geometry(kMiddle), geometry(kRight), geometry(kPrimary));
    return std::system(script.toLocal8Bit().constData()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("DISPLAY", SessionDisplay().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (!SetMonitors()) {
        qWarning("xrandr could not set the monitors up");
        return 1;
    }
    QApplication app(argc, argv);
    TestX11Monitors test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_x11_monitors.moc"
