// The floor of the Wayland capture benchmark: a bare resident Qt program that, told so on
// its standard input, reads a screenshot file (which grim has just written) and shows it
// darkened, full screen, in a frameless window of its own. "show FILE" shows a file in a new
// window, "hide" closes that window again. Prints "ready" once it reads its input.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

class Viewer : public QWidget
{
public:
    Viewer() { setWindowFlag(Qt::FramelessWindowHint); }

    void Show(const QString& path)
    {
        m_image = QImage(path).convertToFormat(QImage::Format_RGB32);
        QPainter painter(&m_image);
        painter.fillRect(m_image.rect(), QColor(0, 0, 0, 96));
        painter.end();
        showFullScreen();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_image);
    }

private:
    QImage m_image;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    std::unique_ptr<Viewer> viewer;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (n <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (line.startsWith("show ")) {
                viewer = std::make_unique<Viewer>();
                viewer->Show(QString::fromLocal8Bit(line.mid(5)));
            } else if (line == "hide") {
                viewer.reset();
            }
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
