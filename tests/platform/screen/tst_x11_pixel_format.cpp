// The conversion of an X server's pixels into the picture's, on layouts no test server
// offers as well: the other byte order, packed 24 bits, 8-bit TrueColor.

#include "platform/screen/x11_pixel_format.h"

#include <QList>
#include <QTest>
#include <QtGui/qrgb.h>

class TestX11PixelFormat : public QObject
{
    Q_OBJECT

private slots:
    void convertsEveryLayout_data()
    {
        QTest::addColumn<int>("bitsPerPixel");
        QTest::addColumn<bool>("msbFirst");
        QTest::addColumn<QList<quint32>>("masks");
        QTest::addColumn<QByteArray>("pixels"); // two pixels as the server sends them
        QTest::addColumn<QList<QRgb>>("expected");
        const QList<quint32> rgb565{0xf800, 0x07e0, 0x001f};
        const QList<quint32> rgb888{0xff0000, 0x00ff00, 0x0000ff};
        // LSB first, the bytes 00 f8 form 0xf800, all five red bits, and 1f 00 form 0x001f, all
        // blue. A full channel must reach 0xff, not 0xf8.
        QTest::newRow("16 bits, 5-6-5, LSB first")
            << 16 << false << rgb565 << QByteArray("\x00\xf8\x1f\x00", 4)
            << QList<QRgb>{0xffff0000, 0xff0000ff};
        QTest::newRow("16 bits, 5-6-5, MSB first")
            << 16 << true << rgb565 << QByteArray("\xf8\x00\x07\xe0", 4)
            << QList<QRgb>{0xffff0000, 0xff00ff00};
        // 16 of 31 is 0x84, not 0x80: the bits repeat into the low ones.
        QTest::newRow("15 bits, 5-5-5")
            << 16 << false << QList<quint32>{0x7c00, 0x03e0, 0x001f}
            << QByteArray("\x10\x42\xff\x7f", 4) << QList<QRgb>{0xff848484, 0xffffffff};
        // Three bytes a pixel, so the second one starts at byte 3: 56 34 12 is 0x123456, ff 00 80
        // is 0x8000ff.
        QTest::newRow("24 bits packed")
            << 24 << false << rgb888 << QByteArray("\x56\x34\x12\xff\x00\x80", 6)
            << QList<QRgb>{0xff123456, 0xff8000ff};
        // The byte 0x99 lies outside the masks and must not show in the result, whose alpha is
        // 0xff regardless.
        QTest::newRow("32 bits, the other byte order")
            << 32 << true << rgb888 << QByteArray("\x00\x12\x34\x56\x99\x80\x00\xff", 8)
            << QList<QRgb>{0xff123456, 0xff8000ff};
        QTest::newRow("32 bits as ours: only made opaque")
            << 32 << false << rgb888 << QByteArray("\x56\x34\x12\x00\xff\x00\x80\x7f", 8)
            << QList<QRgb>{0xff123456, 0xff8000ff};
        // A channel wider than 8 bits keeps its high ones: green is 0x80000 >> 10 = 512 of 1023,
        // and 512 >> 2 is 0x80.
        QTest::newRow("30 bits, 10-10-10")
            << 32 << false << QList<quint32>{0x3ff00000, 0x000ffc00, 0x000003ff}
            << QByteArray("\x00\x00\xf0\x3f\x00\x00\x08\x00", 8)
            << QList<QRgb>{0xffff0000, 0xff008000};
        // Red sits in the lowest bits here, and blue's two bits fill a byte by repeating: 3
        // becomes 0xff.
        QTest::newRow("8 bits, 3-3-2")
            << 8 << false << QList<quint32>{0x07, 0x38, 0xc0} << QByteArray("\x07\xc0", 2)
            << QList<QRgb>{0xffff0000, 0xff0000ff};
    }
    void convertsEveryLayout()
    {
        QFETCH(int, bitsPerPixel);
        QFETCH(bool, msbFirst);
        QFETCH(QList<quint32>, masks);
        QFETCH(QByteArray, pixels);
        QFETCH(QList<QRgb>, expected);
        const X11PixelFormat format(bitsPerPixel, 32, msbFirst, masks[0], masks[1], masks[2]);
        QVERIFY(format.IsUsable());
        // A second row, after the row's padding, gets the same pixels.
        const qsizetype stride = format.BytesPerLine(2);
        // The 32 passed to the constructor is the row padding in bits. Two packed 24-bit pixels
        // take 48 bits: (48 + 31) / 32 * 4 = 8 bytes, 2 of them padding.
        QCOMPARE(stride, qsizetype((2 * bitsPerPixel + 31) / 32 * 4));
        // The padding holds 0xee, so a conversion that ran on into it instead of stepping by the
        // stride would spoil the second row.
        QByteArray rows(2 * stride, '\xee');
        rows.replace(0, pixels.size(), pixels);
        rows.replace(stride, pixels.size(), pixels);
        QList<QRgb> out(4, 0);
        format.ConvertRows(reinterpret_cast<const uchar*>(rows.constData()), stride,
                           reinterpret_cast<uchar*>(out.data()), 2 * sizeof(QRgb), 2, 2);
        QCOMPARE(out, expected + expected);
    }

    void refusesWhatItCannotConvert_data()
    {
        QTest::addColumn<int>("bitsPerPixel");
        QTest::addColumn<QList<quint32>>("masks");
        QTest::newRow("4 bits per pixel") << 4 << QList<quint32>{0x1, 0x2, 0x4};
        // 0x05e0 has bit 10 set, bit 9 clear and bits 8 to 5 set; a channel must be one unbroken
        // run.
        QTest::newRow("a mask with a gap") << 16 << QList<quint32>{0xf800, 0x05e0, 0x001f};
        QTest::newRow("no blue") << 16 << QList<quint32>{0xf800, 0x07e0, 0x0};
        // 0x1f0000 covers bits 16 to 20, while a 16-bit pixel ends at bit 15.
        QTest::newRow("a mask beyond the pixel") << 16 << QList<quint32>{0x1f0000, 0x07e0, 0x1f};
    }
    void refusesWhatItCannotConvert()
    {
        QFETCH(int, bitsPerPixel);
        QFETCH(QList<quint32>, masks);
        QVERIFY(!X11PixelFormat(bitsPerPixel, 32, false, masks[0], masks[1], masks[2]).IsUsable());
    }
};

QTEST_GUILESS_MAIN(TestX11PixelFormat)
#include "tst_x11_pixel_format.moc"
