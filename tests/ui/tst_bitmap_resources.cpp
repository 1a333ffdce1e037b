#include "ui/cursor_resources.h"
#include "ui/gdiplus_bitmap_resource.h"
#include "ui/gresource.h"

#include <QPixmap>
#include <QTest>
#include <algorithm>

namespace {

struct ImageGroup
{
    int first;
    int last;
    QSize size;
    const char* subject;
};

// Every PNG image the program shows, by id range.
constexpr ImageGroup kPngImages[] = {
    {135, 136, {225, 225}, "stamp"},          {237, 237, {225, 225}, "stamp"},
    {385, 385, {369, 119}, "toolbar panel"},  {386, 386, {292, 42}, "logo"},
    {291, 291, {30, 31}, "small button"},     {294, 294, {30, 31}, "small button"},
    {431, 431, {30, 31}, "small button"},     {295, 346, {56, 54}, "tool button"},
    {347, 366, {56, 21}, "colour drop-down"}, {367, 371, {56, 33}, "colour menu item"},
    {372, 375, {56, 54}, "send button"},      {376, 382, {109, 37}, "send target"},
    {384, 384, {109, 37}, "send target"},     {427, 427, {109, 37}, "send target"},
};

// Ids the program in its resources must not carry: they stand for images nothing uses.
constexpr int kUnused[] = {289, 383, 387, 400, 422};

// The image's (0, 0) corner is clear and some pixels are solidly drawn: the picture has real
// transparency around a real drawing, not just an alpha channel. (Stamp ink is never quite
// solid, so "solid" means three quarters opaque.)
void VerifyTransparentAroundOpaque(const QImage& image)
{
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    bool solid = false;
    for (int y = 0; y < argb.height() && !solid; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width() && !solid; ++x) {
            solid = qAlpha(row[x]) >= 192;
        }
    }
    QVERIFY2(solid, "nothing solid is drawn");
}

} // namespace

class TestBitmapResources : public QObject
{
    Q_OBJECT

private slots:
    void pngImage_data();
    void pngImage();
    void unusedIdsAreLeftOut();
    void cursorImage_data();
    void cursorImage();
    void unknownCursorIsTheArrow();
    void programIcon();
    void loadingAgainReleasesTheFirstImage();
    void emptyReleasesTheImage();
    void failedLoadLeavesTheHolderEmpty_data();
    void failedLoadLeavesTheHolderEmpty();
};

void TestBitmapResources::pngImage_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QSize>("size");
    for (const ImageGroup& group : kPngImages) {
        for (int id = group.first; id <= group.last; ++id) {
            QTest::addRow("%d %s", id, group.subject) << id << group.size;
        }
    }
}

void TestBitmapResources::pngImage()
{
    QFETCH(int, id);
    QFETCH(QSize, size);

    CGdiPlusBitmapResource bitmap;
    QVERIFY(bitmap.Load(id));
    QVERIFY(bitmap.m_pBitmap);
    QCOMPARE(bitmap.m_pBitmap->size(), size);
    VerifyTransparentAroundOpaque(*bitmap.m_pBitmap);

    // The paint styles load the same images through GResource.
    GResource style;
    QVERIFY(style.Load(id, QStringLiteral("PNG")));
    QCOMPARE(*style.m_pBitmap, *bitmap.m_pBitmap);
}

void TestBitmapResources::unusedIdsAreLeftOut()
{
    for (int id : kUnused) {
        CGdiPlusBitmapResource bitmap;
        QVERIFY2(!bitmap.Load(id), qPrintable(QString::number(id)));
    }
}

void TestBitmapResources::cursorImage_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QPoint>("hotSpot");
    for (const cursor_resources::CursorResource& cursor : cursor_resources::All()) {
        QTest::addRow("%d", cursor.id) << cursor.id << cursor.hotSpot;
    }
}

void TestBitmapResources::cursorImage()
{
    QFETCH(int, id);
    QFETCH(QPoint, hotSpot);

    GResource image;
    QVERIFY(image.Load(id, QStringLiteral("CURSOR")));
    QCOMPARE(image.m_pBitmap->size(), QSize(32, 32));
    QVERIFY(image.m_pBitmap->hasAlphaChannel());

    // The hot spot must sit on the drawing (the pencil's point, the arrow's tip, the cross),
    // not beside it: some pixel within one pixel of it is clearly visible.
    const QImage argb = image.m_pBitmap->convertToFormat(QImage::Format_ARGB32);
    int strongest = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint p = hotSpot + QPoint(dx, dy);
            if (argb.rect().contains(p)) {
                strongest = std::max(strongest, qAlpha(argb.pixel(p)));
            }
        }
    }
    QVERIFY2(strongest >= 128,
             qPrintable(QStringLiteral("alpha %1 at the hot spot").arg(strongest)));

    int clear = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            clear += qAlpha(argb.pixel(x, y)) == 0 ? 1 : 0;
        }
    }
    QVERIFY2(clear > 100, "a cursor needs a transparent surround");

    const QCursor cursor = cursor_resources::Load(id);
    QCOMPARE(cursor.shape(), Qt::BitmapCursor);
    QCOMPARE(cursor.hotSpot(), hotSpot);
    QCOMPARE(cursor.pixmap().size(), QSize(32, 32));
}

void TestBitmapResources::unknownCursorIsTheArrow()
{
    QCOMPARE(cursor_resources::Load(135).shape(), Qt::ArrowCursor); // a PNG id, no cursor
    QCOMPARE(cursor_resources::Load(-1).shape(), Qt::ArrowCursor);
}

void TestBitmapResources::programIcon()
{
    GResource icon;
    QVERIFY(icon.Load(128, QStringLiteral("ICON")));
    QCOMPARE(icon.m_pBitmap->size(), QSize(256, 256));
    VerifyTransparentAroundOpaque(*icon.m_pBitmap);
    for (int size : {16, 24, 32, 48, 64}) {
        QVERIFY(icon.Load(QStringLiteral("128-%1").arg(size), QStringLiteral("ICON")));
        QCOMPARE(icon.m_pBitmap->size(), QSize(size, size));
    }
}

void TestBitmapResources::loadingAgainReleasesTheFirstImage()
{
    CGdiPlusBitmapResource bitmap;
    QVERIFY(bitmap.Load(135));
    // A second reference to the decoded pixels shows whether the holder still keeps them.
    const QImage first = *bitmap.m_pBitmap;
    QVERIFY(!first.isDetached());

    QVERIFY(bitmap.Load(136));
    QVERIFY(first.isDetached());
    QCOMPARE(bitmap.m_pBitmap->size(), QSize(225, 225));
    QVERIFY(*bitmap.m_pBitmap != first);
}

void TestBitmapResources::emptyReleasesTheImage()
{
    GResource resource;
    QVERIFY(resource.Load(385, QStringLiteral("PNG")));
    const QImage kept = *resource.m_pBitmap;
    resource.Empty();
    QVERIFY(!resource.m_pBitmap);
    QVERIFY(kept.isDetached());
    resource.Empty(); // emptying an empty holder is harmless
    QVERIFY(!resource.m_pBitmap);
}

void TestBitmapResources::failedLoadLeavesTheHolderEmpty_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    // 65001 and 65002 are this test's own broken images.
    QTest::newRow("missing id") << "64999"
                                << "PNG";
    QTest::newRow("cursor id as PNG") << "285"
                                      << "PNG";
    QTest::newRow("PNG id as cursor") << "135"
                                      << "CURSOR";
    QTest::newRow("unknown type") << "135"
                                  << "BITMAP";
    QTest::newRow("undecodable") << "65001"
                                 << "PNG";
    QTest::newRow("empty resource") << "65002"
                                    << "PNG";
    QTest::newRow("empty name") << ""
                                << "PNG";
    QTest::newRow("empty type") << "135"
                                << "";
}

void TestBitmapResources::failedLoadLeavesTheHolderEmpty()
{
    QFETCH(QString, name);
    QFETCH(QString, type);

    // Each holder has an image loaded before, which the failed load must release as well.
    GResource resource;
    QVERIFY(resource.Load(135, QStringLiteral("PNG")));
    const QImage before = *resource.m_pBitmap;
    QVERIFY(!resource.Load(name, type));
    QVERIFY(!resource.m_pBitmap);
    QVERIFY(before.isDetached());

    bool isNumber = false;
    const int id = name.toInt(&isNumber);
    if (isNumber && type == QLatin1String("PNG")) {
        CGdiPlusBitmapResource bitmap;
        QVERIFY(bitmap.Load(136));
        QVERIFY(!bitmap.Load(id));
        QVERIFY(!bitmap.m_pBitmap);
    }
}

QTEST_MAIN(TestBitmapResources)
#include "tst_bitmap_resources.moc"
