// Rendering, flattening and the repaint of one stroke step, on a 4K capture with 0, 100
// and 1,000 markups. The canvas runs on the offscreen platform.
#include "canvas_scene.h"
#include "editor/drawing_wnd.h"
#include "editor/journal/session_journal.h"
#include "editor/journal/session_store.h"
#include "editor/model/path.h"
#include "editor/model/picture.h"
#include "editor/model/picture_source.h"
#include "editor/model/tool.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <optional>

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
// causes, on a full-HD or 4K canvas; with the session journal (`journal:1`) as the editor
// keeps it: the capture's image is being written as the stroke begins, and every 50 steps
// the state is journaled as a settled edit journals it (its copy counted in the step's time).
void BM_StrokeStep(benchmark::State& state)
{
    ShownScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    CDrawingWnd& canvas = scene.canvas;
    CPicture* picture = scene.picture.get();
    const bool journaled = state.range(2) != 0;
    QTemporaryDir folder;
    CSessionStore sessions(folder.filePath(QStringLiteral("sessions")));
    std::optional<CSessionJournal> journal;
    if (journaled) {
        journal.emplace(sessions);
        journal->Begin(*picture, QDateTime::currentDateTimeUtc());
    }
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
            if (journal) {
                journal->Record(*picture);
            }
        }
    }
    SendMouse(&canvas, QEvent::MouseButtonRelease, QPoint(400, 400));
    if (painted == 0) {
        state.SkipWithError("the stroke repainted nothing");
    }
    if (journal) {
        journal->Flush();
    }
}

// What a settled edit costs the GUI thread with the journal: the copy of the picture's state
// that the journal's thread then writes.
void BM_JournalRecord(benchmark::State& state)
{
    auto picture = MakeScene(static_cast<int>(state.range(0)));
    QTemporaryDir folder;
    CSessionStore sessions(folder.filePath(QStringLiteral("sessions")));
    CSessionJournal journal(sessions);
    journal.Begin(*picture, QDateTime::currentDateTimeUtc());
    journal.Flush();
    for (auto _ : state) {
        journal.Record(*picture);
    }
    journal.Flush();
}

// Reopening a kept 4K session to its first complete frame: from the tray's command to the
// end of the canvas's first paint of the whole view (4K), the markups on it.
void BM_Reopen(benchmark::State& state)
{
    auto scene = MakeScene(static_cast<int>(state.range(0)));
    QTemporaryDir folder;
    CSessionStore sessions(folder.filePath(QStringLiteral("sessions")));
    QString id;
    {
        CSessionJournal journal(sessions);
        id = journal.Begin(*scene, QDateTime::currentDateTimeUtc());
    }
    CDrawingWnd canvas(nullptr);
    canvas.resize(3840, 2160);
    canvas.show();
    while (!canvas.windowHandle() || !canvas.windowHandle()->isExposed()) {
        QApplication::processEvents();
    }
    size_t markups = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        CSessionStore::Opened opened =
            sessions.Open(id, [&canvas](CPicture& picture) { canvas.PrepareLayer(picture); });
        if (!opened.picture) {
            state.SkipWithError("the session did not open");
            break;
        }
        canvas.ShowPicture(opened.picture.get());
        canvas.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        markups = opened.picture->m_markups.size();
        canvas.ReleasePicture();
    }
    state.counters["markups"] = double(markups);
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
    ->ArgsProduct({{0, 100, 1000}, {1920, 3840}, {0, 1}})
    ->ArgNames({"markups", "view", "journal"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalRecord)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reopen)->Arg(0)->Arg(1000)->ArgName("markups")->UseManualTime()->Iterations(20)->Unit(
    benchmark::kMillisecond);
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
