// Rendering, flattening and the repaint of one stroke step, on a 4K capture with 0, 100
// and 1,000 markups. The canvas runs on the offscreen platform.
#include "canvas_scene.h"
#include "editor/drawing_wnd.h"
#include "editor/model/path.h"
#include "editor/model/picture.h"
#include "editor/model/picture_source.h"
#include "editor/model/tool.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <benchmark/benchmark.h>

namespace {

constexpr int kViewW = 1920, kViewH = 1080;

void SendMouse(QWidget* w, QEvent::Type type, QPoint pos)
{
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void BM_Render(benchmark::State& state)
{
    auto picture = MakeScene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QImage view(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
        view.fill(Qt::transparent);
        QPainter g(&view);
        picture->Render(g, false, kViewW, kViewH, 960, 540, false);
        g.end();
        benchmark::DoNotOptimize(view.constBits());
    }
}

void BM_Flatten(benchmark::State& state)
{
    auto picture = MakeScene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto output = picture->Flatten(true);
        benchmark::DoNotOptimize(output.get());
    }
}

// A canvas of the given width (16:9) on screen, showing a scene.
struct ShownScene
{
    ShownScene(int markups, int width) : source(markups), canvas(&source)
    {
        canvas.resize(width, width * 9 / 16);
        canvas.show();
        while (!canvas.windowHandle() || !canvas.windowHandle()->isExposed()) {
            QApplication::processEvents();
        }
        picture = canvas.CapturePicture(1, true);
    }

    SceneSource source;
    CDrawingWnd canvas;
    std::unique_ptr<CPicture> picture;
};

// From the mouse move that continues a highlighter stroke to the end of the repaint it
// causes, on a full-HD or 4K canvas.
void BM_StrokeStep(benchmark::State& state)
{
    ShownScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    CDrawingWnd& canvas = scene.canvas;
    CPicture* picture = scene.picture.get();
    canvas.SetTool(tool::Highlighter);
    SendMouse(&canvas, QEvent::MouseButtonPress, QPoint(400, 400));
    int k = 0;
    int painted = 0;
    for (auto _ : state) {
        // A zig-zag of steps about 22 px long; the stroke keeps at most 50 points.
        const QPoint p(400 + (k % 50) * 20, 400 + ((k / 50) % 2 == 0 ? k % 50 : 50 - k % 50) * 8);
        SendMouse(&canvas, QEvent::MouseMove, p);
        ++k;
        painted += picture->GetInvalidRect().isEmpty() ? 0 : 1;
        if (picture->m_pCurPath->m_points.size() >= 50) {
            picture->m_pCurPath->m_points.clear();
        }
    }
    SendMouse(&canvas, QEvent::MouseButtonRelease, QPoint(400, 400));
    if (painted == 0) {
        state.SkipWithError("the stroke repainted nothing");
    }
}

// A repaint of the whole canvas: with the markup layer still valid (as when a crop begins),
// and after a change that makes it render afresh (undo, a note edited, a scroll step).
void BM_FullRepaint(benchmark::State& state)
{
    ShownScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const bool afresh = state.range(2) != 0;
    for (auto _ : state) {
        if (afresh) {
            scene.picture->MarkupsChanged();
        }
        scene.canvas.repaint();
    }
}

} // namespace

BENCHMARK(BM_Render)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flatten)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeStep)
    ->ArgsProduct({{0, 100, 1000}, {1920, 3840}})
    ->ArgNames({"markups", "view"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRepaint)
    ->ArgsProduct({{0, 100, 1000}, {1920, 3840}, {0, 1}})
    ->ArgNames({"markups", "view", "afresh"})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
