// The resident shell against a real X server: the PrintScreen grab and the tray icon in a
// real XEmbed tray (trayer), including a restart of the tray host.
#include "app/own_windows.h"
#include "app/shell_fixture.h"
#include "app/system_tray.h"
#include "app/tray_menu.h"
#include "platform/hotkey/hot_key.h"
#include "platform/notify/balloon_notifier.h"
#include "settings/profile_keys.h"
#include "support/recording_target.h"
#include "ui/command_target.h"
#include "ui/program_icon.h"
#include "x11/x_tools.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

void PressKey(const QString& key)
{
    Run(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
}

// Another X client that holds a grab of PrintScreen, as a screenshot tool would.
class OtherClient
{
public:
    OtherClient() : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0xff61);
        m_keycode = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
    }
    ~OtherClient() { xcb_disconnect(m_connection); }

    // Whether the grab of the key with exactly these modifiers succeeded.
    bool Grab(std::uint16_t modifiers)
    {
        xcb_generic_error_t* error = xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, 1, m_root, modifiers, m_keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return !error;
    }
    void Ungrab(std::uint16_t modifiers)
    {
        xcb_ungrab_key(m_connection, m_keycode, m_root, modifiers);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    xcb_keycode_t m_keycode = 0;
};

// The mask that NumLock sits on in this keymap (Mod2 on a usual keymap).
std::uint16_t NumLockMask()
{
    const QString modifiers = Run(QStringLiteral("xmodmap"), {QStringLiteral("-pm")});
    for (const QString& line : modifiers.split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("Num_Lock"))) {
            const QString name = line.section(QLatin1Char(' '), 0, 0);
            if (name.startsWith(QStringLiteral("mod"))) {
                return static_cast<std::uint16_t>(1u << (2 + name.mid(3).toInt()));
            }
        }
    }
    return 0;
}

// The XEmbed tray: trayer, started and stopped by the test itself.
class TrayHost
{
public:
    TrayHost()
    {
        m_process.setProgram(QStringLiteral("trayer"));
        m_process.setArguments({"--edge", "bottom", "--align", "right", "--widthtype", "request",
                                "--height", "32", "--SetDockType", "true"});
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
    }
    ~TrayHost() { Stop(); }
    bool Start()
    {
        m_process.start();
        return m_process.waitForStarted(10000) &&
               QTest::qWaitFor([] { return TrayOwned(); }, 10000);
    }
    void Stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    // Whether some client owns the tray selection of screen 0.
    static bool TrayOwned() { return QSystemTrayIcon::isSystemTrayAvailable(); }

private:
    QProcess m_process;
};

// The window that Qt docks into the tray for `icon`: a top-level widget of its own.
QWidget* TrayIconWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (QByteArray(widget->metaObject()->className()) == "QSystemTrayIconSys") {
            return widget;
        }
    }
    return nullptr;
}

// The parent window of `window` in the X server's tree, 0 when it cannot be read.
unsigned long ParentOf(WId window)
{
    const QString tree =
        Run(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"),
                                         QStringLiteral("0x%1").arg(window, 0, 16)});
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-f]+)")).match(tree);
    return match.hasMatch() ? match.captured(1).toULong(nullptr, 16) : 0;
}

unsigned long RootWindow()
{
    const QString info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Window id: (0x[0-9a-f]+)")).match(info);
    return match.hasMatch() ? match.captured(1).toULong(nullptr, 16) : 0;
}

// The centre of a window on the screen, from the X server (an embedded window's own idea
// of its position is relative to the tray).
QPoint ScreenCentreOf(WId window)
{
    const QString info = Run(QStringLiteral("xwininfo"),
                             {QStringLiteral("-id"), QStringLiteral("0x%1").arg(window, 0, 16)});
    return {Field(info, "Absolute upper-left X") + Field(info, "Width") / 2,
            Field(info, "Absolute upper-left Y") + Field(info, "Height") / 2};
}

// The icon sits inside the tray: its window's parent is no longer the root.
bool Docked()
{
    QWidget* window = TrayIconWindow();
    if (!window || !window->isVisible()) {
        return false;
    }
    const unsigned long parent = ParentOf(window->winId());
    return parent != 0 && parent != RootWindow();
}

// What the screen shows where `window` is, read from the root as a capture reads it.
QImage ScreenAreaOf(WId window)
{
    const QString info = Run(QStringLiteral("xwininfo"),
                             {QStringLiteral("-id"), QStringLiteral("0x%1").arg(window, 0, 16)});
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, Field(info, "Absolute upper-left X"), Field(info, "Absolute upper-left Y"),
                     Field(info, "Width"), Field(info, "Height"))
        .toImage();
}

// The Qt balloon of the tray icon while it is on the screen.
QWidget* ShownBalloon()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && QByteArray(widget->metaObject()->className()) == "QBalloonTip") {
            return widget;
        }
    }
    return nullptr;
}

} // namespace

class TestX11Shell : public QObject
{
    Q_OBJECT

private slots:
    void printScreenReachesTheProgram()
    {
        std::unique_ptr<IHotKey> key = CreatePrintScreenHotKey();
        int presses = 0;
        key->SetHandler([&] { ++presses; });
        QVERIFY(key->Register());
        PressKey(QStringLiteral("Print"));
        QTRY_COMPARE(presses, 1);

        // With NumLock on the key still counts.
        PressKey(QStringLiteral("Num_Lock"));
        PressKey(QStringLiteral("Print"));
        PressKey(QStringLiteral("Num_Lock"));
        QTRY_COMPARE(presses, 2);

        // Other modifiers make another key.
        PressKey(QStringLiteral("ctrl+Print"));
        QTest::qWait(300);
        QCOMPARE(presses, 2);

        key->Unregister();
        QVERIFY(!key->IsRegistered());
        PressKey(QStringLiteral("Print"));
        QTest::qWait(300);
        QCOMPARE(presses, 2);
        // Given back: another client can take it now.
        OtherClient other;
        QVERIFY(other.Grab(0));
    }

    // The keymap changes while the key is taken: NumLock moves to another modifier. The
    // grab follows the new keymap, so PrintScreen with NumLock on still counts.
    void grabFollowsKeymapChanges()
    {
        const std::uint16_t before = NumLockMask();
        QVERIFY(before != 0);
        std::unique_ptr<IHotKey> key = CreatePrintScreenHotKey();
        int presses = 0;
        key->SetHandler([&] { ++presses; });
        QVERIFY(key->Register());
        const auto moveNumLock = [](const char* from, const char* to) {
            Run(QStringLiteral("xmodmap"),
                {QStringLiteral("-e"), QStringLiteral("remove %1 = Num_Lock").arg(from),
                 QStringLiteral("-e"), QStringLiteral("add %1 = Num_Lock").arg(to)});
        };
        moveNumLock("mod2", "mod3");
        QTRY_COMPARE(NumLockMask(), std::uint16_t{1u << 5});
        QTest::qWait(200); // the MappingNotify reaches the program
        PressKey(QStringLiteral("Num_Lock"));
        PressKey(QStringLiteral("Print"));
        PressKey(QStringLiteral("Num_Lock"));
        const bool counted = QTest::qWaitFor([&] { return presses == 1; }, 5000);
        moveNumLock("mod3", "mod2");
        QTRY_COMPARE(NumLockMask(), before);
        QVERIFY(counted);
        key->Unregister();
    }

    // While a window of the program itself has the focus, the key still goes to the grab
    // and not to that window as a plain key press.
    void printScreenWhileOwnWindowFocused()
    {
        std::unique_ptr<IHotKey> key = CreatePrintScreenHotKey();
        int presses = 0;
        key->SetHandler([&] { ++presses; });
        QVERIFY(key->Register());
        QWidget window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QTRY_VERIFY(window.isActiveWindow());
        PressKey(QStringLiteral("Print"));
        QTRY_COMPARE(presses, 1);
        key->Unregister();
    }

    // BadAccess: another client holds the key (or only its NumLock combination). The
    // registration fails, leaves no grab of ours behind, and works once the key is free.
    void keyHeldByAnotherClient_data()
    {
        QTest::addColumn<bool>("numLockOnly");
        QTest::newRow("plain Print") << false;
        QTest::newRow("only NumLock+Print") << true;
    }
    void keyHeldByAnotherClient()
    {
        QFETCH(bool, numLockOnly);
        const std::uint16_t held = numLockOnly ? NumLockMask() : 0;
        QVERIFY(!numLockOnly || held != 0);
        std::unique_ptr<IHotKey> key = CreatePrintScreenHotKey();
        auto other = std::make_unique<OtherClient>();
        QVERIFY(other->Grab(held));
        QVERIFY(!key->Register());
        QVERIFY(!key->IsRegistered());
        // Nothing of ours is left: every other combination is free for the other client.
        for (std::uint16_t modifiers : {std::uint16_t{0}, NumLockMask(), std::uint16_t{2}}) {
            if (modifiers != held) {
                QVERIFY(other->Grab(modifiers));
                other->Ungrab(modifiers);
            }
        }
        other.reset();
        QTest::qWait(100);
        QVERIFY(key->Register());
        key->Unregister();
    }

    // The docked icon shows the program's mark (blue with a yellow spark) as the tray draws
    // it, not an empty square; the balloon, taken down before a capture, leaves nothing of
    // itself in a copy of the screen made right after.
    void iconShowsTheMarkAndBalloonLeavesBeforeACapture()
    {
        const std::unique_ptr<QMenu> menu = tray_menu::Create();
        CSystemTray tray;
        TrayHost host;
        QVERIFY(host.Start());
        QVERIFY(tray.Create(QStringLiteral("Quorvel"), program_icon::Load(), 130, menu.get()));
        QTRY_VERIFY_WITH_TIMEOUT(Docked(), 10000);

        QImage icon;
        int blue = 0;
        int yellow = 0;
        // The tray paints the icon after docking it: wait for the first frame with the mark.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                icon = ScreenAreaOf(TrayIconWindow()->winId());
                blue = 0;
                yellow = 0;
                for (int y = 0; y < icon.height(); ++y) {
                    for (int x = 0; x < icon.width(); ++x) {
                        const QColor c = icon.pixelColor(x, y);
                        blue += c.blue() > c.red() + 80;
                        yellow += c.red() > 200 && c.green() > 150 && c.blue() < 100;
                    }
                }
                return blue > icon.width() * icon.height() / 8 && yellow > 0;
            }(),
            10000);
        QVERIFY(icon.width() >= 16);

        // The screen as a capture would copy it with none of the program's passing windows.
        QScreen* screen = QGuiApplication::primaryScreen();
        const QImage before = screen->grabWindow(0).toImage();
        QVERIFY(tray.ShowBalloon());
        QTRY_VERIFY_WITH_TIMEOUT(ShownBalloon(), 10000);
        // A tooltip window, placed by Qt itself: its geometry is its place on the screen.
        const QRect area = ShownBalloon()->geometry();
        const auto grab = [&] {
            return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                .toImage()
                .convertToFormat(before.format());
        };
        QTRY_VERIFY_WITH_TIMEOUT(grab() != before.copy(area), 10000); // the balloon is drawn

        QVERIFY(tray.HideBalloon());
        own_windows::WaitUntilOffScreen();
        QVERIFY(!ShownBalloon());
        // The icon itself repaints where the balloon covered it: only the rest is compared.
        const QString info =
            Run(QStringLiteral("xwininfo"),
                {QStringLiteral("-id"), QString::number(TrayIconWindow()->winId())});
        const QRect iconArea =
            QRect(Field(info, "Absolute upper-left X"), Field(info, "Absolute upper-left Y"),
                  Field(info, "Width"), Field(info, "Height"))
                .translated(-area.topLeft());
        const auto withoutIcon = [&](QImage image) {
            QPainter(&image).fillRect(iconArea, Qt::magenta);
            return image;
        };
        QCOMPARE(withoutIcon(grab()), withoutIcon(before.copy(area)));
        QVERIFY(!tray.HideBalloon()); // already gone
    }

    // PrintScreen within the start-up balloon's 10 s: the balloon is gone before the
    // capture copies the screen (and so does not stay on top of the editor either).
    void captureTakesTheStartUpBalloonDown()
    {
        TrayHost host;
        QVERIFY(host.Start());
        ShellFixture f;
        settings::WriteInt(f.profile, settings::kHighlightColour, 360);
        CBaseDialog::Collaborators parts = f.Parts();
        // The hint as a desktop without a notification service shows it: the icon's balloon.
        ShellWindow* shell = nullptr;
        CBalloonNotifier balloon([&shell]() -> QSystemTrayIcon* {
            return shell && shell->Tray() ? shell->Tray()->TrayIcon() : nullptr;
        });
        parts.notifier = &balloon;
        ShellWindow window(parts);
        shell = &window;
        window.Initialise();
        QTRY_VERIFY_WITH_TIMEOUT(ShownBalloon(), 10000);
        bool balloonAtCopy = true;
        window.atScreenCopy = [&] { balloonAtCopy = ShownBalloon() != nullptr; };
        f.hotKey.Press();
        QTRY_COMPARE_WITH_TIMEOUT(window.captureRequests, 1, 10000);
        QVERIFY(!balloonAtCopy);
    }

    // The icon docks into a real XEmbed tray with its tooltip, and comes back by itself
    // when the tray host is restarted; an icon made while no tray ran docks once one starts.
    void iconDocksAndComesBack()
    {
        const std::unique_ptr<QMenu> menu = tray_menu::Create();
        RecordingTarget target;
        CSystemTray tray;
        QPixmap pixmap(22, 22);
        pixmap.fill(Qt::darkBlue);
        QVERIFY(tray.Create(QStringLiteral("Quorvel"), QIcon(pixmap), 130, menu.get()));
        tray.SetTargetWnd(&target);
        tray.SetDefaultMenuItem(0, true);
        QVERIFY(!Docked());

        TrayHost host;
        QVERIFY(host.Start());
        QTRY_VERIFY_WITH_TIMEOUT(Docked(), 10000);

        // The tooltip shows when the pointer rests on the icon.
        const QPoint centre = ScreenCentreOf(TrayIconWindow()->winId());
        Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(centre.x()),
                                        QString::number(centre.y())});
        QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), QStringLiteral("Quorvel"), 10000);

        // A right-click shows menu 130; a double-click runs its default item, "&Open".
        Run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("3")});
        QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 10000);
        menu->hide();
        Run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"),
                                        QStringLiteral("2"), QStringLiteral("1")});
        QTRY_COMPARE_WITH_TIMEOUT(target.commands, QList<int>{32775}, 10000);
        Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), "0", "0"});

        host.Stop();
        QTRY_VERIFY_WITH_TIMEOUT(!Docked(), 10000);
        TrayHost restarted;
        QVERIFY(restarted.Start());
        QTRY_VERIFY_WITH_TIMEOUT(Docked(), 10000);
        restarted.Stop();
    }
};

int main(int argc, char** argv)
{
    // The display comes from the fixture, which picks a free one when the tests run.
    qputenv("DISPLAY", SessionDisplay().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestX11Shell test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11_shell.moc"
