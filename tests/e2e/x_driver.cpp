/*
 * Sends input to an X display and asks about its windows by starting one command-line tool per
 * step (xdotool, xwininfo, xprop). These calls all go through Run, which sets DISPLAY and tells
 * failure (a null array) from success without output (an empty one). Input methods reduce that to
 * a bool, while window queries parse the printed text. Each query is a separate snapshot, so a
 * window can vanish between two of them. Screenshot differs: it uses the test process's own Qt
 * connection instead of m_display.
 */
#include "e2e/x_driver.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>

namespace {

// Takes the first number after the label and a colon, so "Width: 640" gives 640. The sign is
// accepted for windows that start left of or above the screen. A missing label gives 0.
int Field(const QString& text, const QString& label)
{
    const QRegularExpression pattern(QRegularExpression::escape(label) + R"(:\s*(-?\d+))");
    return pattern.match(text).captured(1).toInt();
}

QString Point(int value)
{
    return QString::number(value);
}

} // namespace

XDriver::XDriver(QString display) : m_display(std::move(display)) {}

QByteArray XDriver::Run(const QString& program, const QStringList& arguments, int timeoutMs) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", m_display);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return {};
    }
    QByteArray output = process.readAllStandardOutput();
    // Tools such as "xdotool key" print nothing when they succeed. Without this, a null array from
    // the read would pass for a failure.
    return output.isNull() ? QByteArray("") : output;
}

bool XDriver::Xdotool(const QStringList& arguments) const
{
    return !Run("xdotool", arguments).isNull();
}

bool XDriver::Key(const QString& keys)
{
    return Xdotool({"key", "--delay", "40", keys});
}

bool XDriver::Type(const QString& text)
{
    return Xdotool({"type", "--delay", "30", text});
}

bool XDriver::MoveTo(const QPoint& point)
{
    return Xdotool({"mousemove", Point(point.x()), Point(point.y())});
}

bool XDriver::Click(const QPoint& point, int button)
{
    // xdotool clicks wherever the pointer is, so a failed move must stop the click.
    return MoveTo(point) && Xdotool({"click", QString::number(button)});
}

bool XDriver::Drag(const QPoint& from, const QPoint& to, int steps)
{
    if (!MoveTo(from) || !Xdotool({"mousedown", "1"})) {
        return false;
    }
    QThread::msleep(30);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last step land exactly on `to`: for a distance of
        // 10 in 12 steps, step 1 is 0.83, rounded to 1, and step 12 is 10.
        const QPoint at = from + (to - from) * i / steps;
        if (!MoveTo(at)) {
            // Releases the button so that it does not stay pressed for whatever the test does
            // next.
            Xdotool({"mouseup", "1"});
            return false;
        }
        QThread::msleep(15);
    }
    return Xdotool({"mouseup", "1"});
}

bool XDriver::Wheel(const QPoint& at, bool towardsUser)
{
    // X reports wheel notches as presses of button 4 (up) and button 5 (down).
    return Click(at, towardsUser ? 5 : 4);
}

QList<quint32> XDriver::Search(const QStringList& criteria) const
{
    QList<quint32> windows;
    const QByteArray output = Run("xdotool", QStringList{"search", "--onlyvisible"} + criteria);
    for (const QByteArray& line : output.split('\n')) {
        // Skips the empty piece after the last newline, and the single one that a failed search
        // yields; failure thus looks like no match.
        if (!line.trimmed().isEmpty()) {
            windows << line.trimmed().toUInt();
        }
    }
    return windows;
}

QList<quint32> XDriver::VisibleWindowsOf(qint64 pid) const
{
    return Search({"--pid", QString::number(pid)});
}

QList<XDriver::Window> XDriver::VisibleWindowRectsOf(qint64 pid) const
{
    QList<Window> windows;
    for (quint32 id : VisibleWindowsOf(pid)) {
        const QRect rect = Rect(id);
        if (!rect.isNull() && IsViewable(id)) {
            windows << Window{id, rect};
        }
    }
    return windows;
}

QRect XDriver::Rect(quint32 window) const
{
    const QByteArray info = Run("xwininfo", {"-id", QString::number(window)});
    if (info.isEmpty()) {
        return {};
    }
    const QString text = QString::fromLocal8Bit(info);
    return QRect(Field(text, "Absolute upper-left X"), Field(text, "Absolute upper-left Y"),
                 Field(text, "Width"), Field(text, "Height"));
}

QRect XDriver::FrameRect(quint32 window) const
{
    const QString extents =
        QString::fromLocal8Bit(Run("xprop", {"-id", QString::number(window), "_NET_FRAME_EXTENTS"}))
            .section('=', 1);
    const QStringList values = extents.split(',');
    QMargins margins;
    if (values.size() == 4) {
        // The property lists left, right, top, bottom, but QMargins takes left, top, right,
        // bottom. With "1, 1, 24, 1" a client at (100, 100) of 640 x 480 becomes (99, 76) of 642 x
        // 505. Without the property the margins stay 0.
        margins =
            QMargins(values[0].toInt(), values[2].toInt(), values[1].toInt(), values[3].toInt());
    }
    return Rect(window).marginsAdded(margins);
}

bool XDriver::IsViewable(quint32 window) const
{
    return Run("xwininfo", {"-id", QString::number(window)}).contains("IsViewable");
}

QString XDriver::WindowType(quint32 window) const
{
    const QString property = QString::fromLocal8Bit(
        Run("xprop", {"-id", QString::number(window), "_NET_WM_WINDOW_TYPE"}));
    return property.section('=', 1).section(',', 0, 0).trimmed();
}

bool XDriver::Activate(quint32 window)
{
    return Xdotool({"windowactivate", "--sync", QString::number(window)});
}

QImage XDriver::Screenshot() const
{
    // The test process is itself a client of this display (QT_QPA_PLATFORM=xcb on it).
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32)
                  : QImage();
}

bool XDriver::WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            // Asks once more, since the condition may have come true during the last sleep.
            return done();
        }
        QThread::msleep(50);
    }
    return true;
}
