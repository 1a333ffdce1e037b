// A plain Wayland client for the tests: a window that paints a picture the tests know and
// says on its standard output when it has painted.
//   quorvel_wayland_window pattern|#rrggbb [--fullscreen]
// "pattern" fills the window with colours that change from pixel to pixel (gradients, a grid
// and text), so that any shift, scaling or lost row shows in a comparison.
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRasterWindow>
#include <cstdio>

namespace {

class Window : public QRasterWindow
{
public:
    explicit Window(const QString& fill) : m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_fill != QLatin1String("pattern")) {
            painter.fillRect(QRect(0, 0, width(), height()), QColor(m_fill));
        } else {
            QLinearGradient across(0, 0, width(), 0);
            across.setColorAt(0, QColor(255, 0, 0));
            across.setColorAt(0.5, QColor(0, 255, 0));
            across.setColorAt(1, QColor(0, 0, 255));
            painter.fillRect(QRect(0, 0, width(), height()), across);
            QLinearGradient down(0, 0, 0, height());
            down.setColorAt(0, QColor(0, 0, 0, 0));
            down.setColorAt(1, QColor(255, 255, 255, 200));
            painter.fillRect(QRect(0, 0, width(), height()), down);
            painter.setPen(QColor(20, 20, 20));
            for (int x = 0; x < width(); x += 37) {
                painter.drawLine(x, 0, x + 11, height());
            }
            for (int y = 0; y < height(); y += 29) {
                painter.drawLine(0, y, width(), y + 3);
            }
            QFont font = painter.font();
            font.setPixelSize(23);
            painter.setFont(font);
            for (int y = 40; y < height(); y += 97) {
                painter.drawText(13 + y % 53, y,
                                 QStringLiteral("Quorvel %1 Wayland pixels").arg(y));
            }
        }
        if (!m_said) {
            m_said = true;
            std::printf("painted %dx%d\n", width(), height());
            std::fflush(stdout);
        }
    }

private:
    QString m_fill;
    bool m_said = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    Window window(args.value(1, QStringLiteral("pattern")));
    window.setTitle(QStringLiteral("Wayland test window"));
    window.resize(400, 300);
    if (args.contains(QStringLiteral("--fullscreen"))) {
        window.showFullScreen();
    } else {
        window.show();
    }
    return app.exec();
}
