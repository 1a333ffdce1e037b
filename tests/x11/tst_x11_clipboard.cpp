// The send menu's "Copy" on a real X server: another client (xclip) reads the clipboard as
// image/png and gets the flattened picture, pixel for pixel, after the picture is gone.

#include "delivery/delivery_fixture.h"
#include "delivery/local_outputs.h"
#include "x11/x_tools.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTest>

class TestX11Clipboard : public QObject
{
    Q_OBJECT

private slots:
    void copyServesTheFlattenedPngToOtherClients()
    {
        QImage expected;
        {
            PictureSet set;
            CPicture* first = set.Add(QStringLiteral("a"), QSize(37, 23));
            set.Add(QStringLiteral("b"), QSize(20, 20), 0xFF00FF00); // only the first is copied
            auto project = MakeLocalTarget(QStringLiteral("Copy"));
            expected = first->Flatten(true)->convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(delivery::CopyPictures(&set.list, project.get()), 0);
        } // the pictures and the project are freed, as when the editor closes

        // The program must keep serving the selection while xclip reads it, so the event
        // loop runs until xclip ends.
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                     QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-o")});
        QVERIFY2(xclip.waitForStarted(5000), "xclip is installed by scripts/setup");
        QTRY_VERIFY_WITH_TIMEOUT(xclip.state() == QProcess::NotRunning, 10000);
        QCOMPARE(xclip.exitCode(), 0);
        const QImage read = QImage::fromData(xclip.readAllStandardOutput(), "png");
        QVERIFY(!read.isNull());
        QCOMPARE(read.convertToFormat(QImage::Format_ARGB32), expected);

        // Nothing to copy: a failure, and the clipboard keeps what it had.
        PictureSet none;
        auto project = MakeLocalTarget(QStringLiteral("Copy"));
        QCOMPARE(delivery::CopyPictures(&none.list, project.get()), delivery::kOutputFailed);
        QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("image/png")));
    }
};

int main(int argc, char** argv)
{
    // The display comes from the fixture, which picks a free one when the tests run.
    qputenv("DISPLAY", SessionDisplay().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    TestX11Clipboard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11_clipboard.moc"
