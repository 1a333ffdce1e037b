// The screen copy on screens whose pixels are not 24-bit: real Xvfb servers at depth 16
// (5-6-5) and 30 (10-10-10), each started by a CTest fixture of its own. A known picture is
// put on the root window in the server's own format; every copy path must give it back as
// the picture's opaque 32-bit pixels.

#include "capture/screen_capture.h"
#include "editor/model/picture.h"
#include "platform/screen/x11_screen_backend.h"
#include "x11/x_tools.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <xcb/xcb.h>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Masks
{
    quint32 red, green, blue;
};

int Bits(quint32 mask)
{
    return __builtin_popcount(mask);
}

int Shift(quint32 mask)
{
    return __builtin_ctz(mask);
}

// The test picture as 8-bit channels: gradients one way, a third channel mixed, so that
// every channel takes many values and neighbouring pixels differ.
QRgb Colour(int x, int y)
{
    return qRgb(x & 255, y & 255, (x * 7 + y * 3) & 255);
}

// The 8-bit value as a channel of `bits` bits, and back: what a copy of the screen must give.
// Narrow channels keep the top bits and come back with them repeated (31 of 5 bits is 255);
// wide channels repeat the value into the extra bits, so their top 8 bits are the value.
quint32 Encode(int value, int bits)
{
    if (bits <= 8) {
        return quint32(value) >> (8 - bits);
    }
    return (quint32(value) << (bits - 8)) | (quint32(value) >> (16 - bits));
}

int Decode(quint32 channel, int bits)
{
    if (bits >= 8) {
        return int(channel >> (bits - 8));
    }
    quint32 out = 0;
    for (int filled = 0; filled < 8; filled += bits) {
        out = (out << bits) | channel;
    }
    const int total = ((8 + bits - 1) / bits) * bits;
    return int(out >> (total - 8));
}

quint32 Pixel(QRgb colour, const Masks& m)
{
    return (Encode(qRed(colour), Bits(m.red)) << Shift(m.red)) |
           (Encode(qGreen(colour), Bits(m.green)) << Shift(m.green)) |
           (Encode(qBlue(colour), Bits(m.blue)) << Shift(m.blue));
}

QImage Expected(const Masks& m)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const quint32 p = Pixel(Colour(x, y), m);
            const auto channel = [p](quint32 mask) {
                return Decode((p & mask) >> Shift(mask), Bits(mask));
            };
            image.setPixel(x, y, qRgb(channel(m.red), channel(m.green), channel(m.blue)));
        }
    }
    return image;
}

// Puts the test picture on the root window, written in the server's pixel format, as the
// root's background (which stays, since nothing else is on this screen).
void ShowPicture(xcb_connection_t* c, int bitsPerPixel, const Masks& m)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int bytes = bitsPerPixel / 8;
    const int bytesPerLine = (kWidth * bytes + 3) / 4 * 4;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, kWidth, kHeight);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    constexpr int kRows = 32;
    std::vector<uint8_t> strip(size_t(bytesPerLine) * kRows);
    for (int top = 0; top < kHeight; top += kRows) {
        for (int y = 0; y < kRows; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const quint32 p = Pixel(Colour(x, top + y), m);
                for (int b = 0; b < bytes; ++b) { // the server's byte order is LSB first here
                    strip[size_t(y * bytesPerLine + x * bytes + b)] = uint8_t(p >> (8 * b));
                }
            }
        }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, kWidth, kRows, 0, int16_t(top), 0,
                      screen->root_depth, uint32_t(strip.size()), strip.data());
    }
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pixmap);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace

class TestX11ScreenFormats : public QObject
{
    Q_OBJECT

private slots:
    void everyCopyPathConverts_data()
    {
        QTest::addColumn<QString>("session");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("bitsPerPixel");
        QTest::addColumn<quint32>("red");
        QTest::addColumn<quint32>("green");
        QTest::addColumn<quint32>("blue");
        QTest::newRow("16 bits, 5-6-5") << qEnvironmentVariable("QUORVEL_X11_DEPTH16_SESSION") << 16
                                        << 16 << 0xf800u << 0x07e0u << 0x001fu;
        QTest::newRow("30 bits, 10-10-10") << qEnvironmentVariable("QUORVEL_X11_DEPTH30_SESSION")
                                           << 30 << 32 << 0x3ff00000u << 0x000ffc00u << 0x000003ffu;
    }

    void everyCopyPathConverts()
    {
        QFETCH(QString, session);
        QFETCH(int, depth);
        QFETCH(int, bitsPerPixel);
        QFETCH(quint32, red);
        QFETCH(quint32, green);
        QFETCH(quint32, blue);
        const QByteArray display = SessionDisplay(session).toLocal8Bit();
        QVERIFY2(!display.isEmpty(), "no X session: run the fixture");

        xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
        const auto disconnect = qScopeGuard([c] { xcb_disconnect(c); });
        QVERIFY(!xcb_connection_has_error(c));
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        QCOMPARE(int(screen->root_depth), depth);
        QCOMPARE(QSize(screen->width_in_pixels, screen->height_in_pixels), QSize(kWidth, kHeight));
        const Masks masks{red, green, blue};
        ShowPicture(c, bitsPerPixel, masks);
        const QImage expected = Expected(masks);

        struct Path
        {
            const char* name;
            X11ScreenBackend::Options options;
        };
        for (const Path& path : {Path{"render", {true, true}}, Path{"shm", {true, false}},
                                 Path{"plain", {false, false}}}) {
            auto backend = X11ScreenBackend::Open(display.constData(), path.options);
            QVERIFY(backend);
            QCOMPARE(backend->UsesShm(), path.options.useShm);
            QCOMPARE(backend->UsesRender(), path.options.useRender);
            const std::unique_ptr<QImage> copy =
                backend->CopyScreenArea(QRect(0, 0, kWidth, kHeight));
            QVERIFY2(copy, path.name);
            QCOMPARE(copy->size(), expected.size());
            QVERIFY2(copy->convertToFormat(QImage::Format_RGB32) == expected, path.name);
            QCOMPARE(copy->pixel(kWidth - 1, kHeight - 1) >> 24, 0xffu);

            // An area partly off the screen, and the desktop capture the editor asks for.
            const std::unique_ptr<QImage> corner = backend->CopyScreenArea(QRect(600, 440, 80, 80));
            QVERIFY(corner);
            QCOMPARE(corner->pixel(10, 10), expected.pixel(610, 450));
            QCOMPARE(corner->pixel(79, 79), qRgb(0, 0, 0));
            CPicture picture;
            CScreenCapture(*backend).CaptureScreen(&picture, 1, true);
            QVERIFY2(picture.m_pBitmap, path.name);
            QCOMPARE(picture.m_pBitmap->pixel(123, 321), expected.pixel(123, 321));
        }
    }
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    TestX11ScreenFormats test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11_screen_formats.moc"
