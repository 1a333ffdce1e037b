// The toolbar's painting: a style painted the first time (images decoded and drawn) against
// later paintings from its panels' caches, and a whole repaint of the toolbar. Runs on the
// offscreen platform.
#include "editor/fs_toolbar.h"
#include "ui/style.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// The toolbar's background (image 385 at the toolbar's size) or one 56 x 54 button image
// at the size of a tool button.
Style MakeStyle(int image, QSize size)
{
    Style style;
    PaintPanel panel(QRect(QPoint(0, 0), size));
    panel.AddImage(image);
    style.AddPanel(panel);
    return style;
}

void BM_StylePaint(benchmark::State& state)
{
    const bool cached = state.range(0) != 0;
    const bool background = state.range(1) != 0;
    const QSize size = background ? QSize(373, 96) : QSize(47, 39);
    Style style = MakeStyle(background ? 385 : 308, size);
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    for (auto _ : state) {
        if (!cached) {
            style.Uncache();
        }
        QPainter painter(&target);
        style.PaintStyle(painter, target.rect());
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_StylePaint)
    ->ArgNames({"cached", "background"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_ToolbarRepaint(benchmark::State& state)
{
    QTemporaryDir folder;
    Profile profile(folder.path());
    CFSToolbar toolbar(nullptr, nullptr, profile);
    toolbar.show();
    QApplication::processEvents();
    for (auto _ : state) {
        toolbar.repaint();
    }
}
BENCHMARK(BM_ToolbarRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The toolbar stores its colours and place: in a profile of its own, not the user's.
    const QTemporaryDir profile;
    qputenv("XDG_CONFIG_HOME", profile.path().toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
