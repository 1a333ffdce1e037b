// The editor's interactions on a 4K canvas with 1,000 markups, each timed from the input
// event to the end of the repaint it causes (the synchronous repaint and whatever paint it
// posted), one repetition per event. Reported: the mean as the benchmark's time, and the
// median, the 99th percentile and the worst repetition as counters. The floor is the same
// canvas painting the picture alone.
#include "canvas_scene.h"
#include "editor/model/tool.h"
#include "editor/note_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kMarkups = 1000;
constexpr int kRepetitions = 100;
const QSize k4K(3840, 2160);
// A picture larger than the canvas in both directions, for the scrolling and the panning.
const QSize kLarge(5760, 3240);

// Times each repetition and reports the distribution.
class Latencies
{
public:
    // Runs `action` and then the paints it posted; returns the seconds it all took.
    template <typename F> double Time(F&& action)
    {
        const auto start = std::chrono::steady_clock::now();
        action();
        QCoreApplication::processEvents();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m_times.push_back(seconds);
        return seconds;
    }

    void Report(benchmark::State& state)
    {
        if (m_times.empty()) {
            return;
        }
        std::sort(m_times.begin(), m_times.end());
        // Nearest rank: of 100 repetitions the 99th percentile is the second worst.
        const auto rank = [this](double p) {
            const size_t n = m_times.size();
            return m_times[std::min(n - 1, size_t(std::ceil(p * double(n))) - 1)] * 1e3;
        };
        state.counters["p50_ms"] = rank(0.5);
        state.counters["p99_ms"] = rank(0.99);
        state.counters["max_ms"] = m_times.back() * 1e3;
        state.counters["over_16.7ms"] = double(
            std::count_if(m_times.begin(), m_times.end(), [](double t) { return t > 1 / 60.0; }));
    }

private:
    std::vector<double> m_times;
};

// The canvas filling its editor window, as the editor window holds it, showing a scene.
struct Editor
{
    Editor(int markups, QSize picture, QSize canvasSize = k4K)
        : source(markups, picture), canvas(&source, &window)
    {
        window.resize(canvasSize);
        canvas.setGeometry(window.rect());
        window.show();
        while (!window.windowHandle() || !window.windowHandle()->isExposed()) {
            QApplication::processEvents();
        }
        picture_ = canvas.CapturePicture(1, true);
        QApplication::processEvents();
    }

    CPicture& Picture() { return *picture_; }

    SceneSource source;
    QWidget window;
    CDrawingWnd canvas;
    std::unique_ptr<CPicture> picture_;
};

void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button)
{
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void Wheel(QWidget* w, int delta)
{
    const QPoint pos(w->width() / 2, w->height() / 2);
    QWheelEvent event(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

void Key(QWidget* w, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

// 0, 1, ..., n - 1, n, n - 1, ..., 1, 0, 1, ...
int Triangle(int k, int n)
{
    const int phase = k % (2 * n);
    return phase <= n ? phase : 2 * n - phase;
}

// The floor: a repaint of the whole canvas showing the picture alone.
void BM_Floor_PictureRepaint(benchmark::State& state)
{
    Editor editor(0, k4K);
    Latencies times;
    for (auto _ : state) {
        state.SetIterationTime(times.Time([&] { editor.canvas.repaint(); }));
    }
    times.Report(state);
}

// Undo of the newest of 1,000 markups; a markup like the ones of the scene is added back
// (untimed) before each.
void BM_Undo(benchmark::State& state)
{
    Editor editor(kMarkups, k4K);
    std::mt19937 random(7);
    Latencies times;
    int i = 0;
    for (auto _ : state) {
        editor.Picture().m_markups.push_back(MakeMarkup(i++, random, editor.Picture().m_rcImage));
        editor.canvas.repaint();
        QApplication::processEvents();
        state.SetIterationTime(times.Time([&] { editor.canvas.Undo(); }));
    }
    times.Report(state);
}

// Undo of every one of 5,000 markups, one by one, newest first.
int UndoAllCount()
{
    const char* limit = std::getenv("QUORVEL_BENCH_UNDOS"); // the old renderer needs hours
    return limit ? std::clamp(std::atoi(limit), 1, 5000) : 5000;
}

void BM_UndoAll(benchmark::State& state)
{
    Editor editor(5000, k4K);
    Latencies times;
    for (auto _ : state) {
        state.SetIterationTime(times.Time([&] { editor.canvas.Undo(); }));
    }
    times.Report(state);
}

// Redo of the newest of 1,000 markups; before each, a markup like the ones of the scene is
// added and undone (untimed).
void BM_Redo(benchmark::State& state)
{
    Editor editor(kMarkups, k4K);
    std::mt19937 random(7);
    Latencies times;
    int i = 0;
    for (auto _ : state) {
        editor.Picture().m_markups.push_back(MakeMarkup(i++, random, editor.Picture().m_rcImage));
        editor.canvas.repaint();
        editor.canvas.Undo();
        QApplication::processEvents();
        state.SetIterationTime(times.Time([&] { editor.canvas.Redo(); }));
    }
    times.Report(state);
}

// Redo of every one of 5,000 markups, one by one, after all were undone (untimed).
void BM_RedoAll(benchmark::State& state)
{
    Editor editor(5000, k4K);
    while (!editor.Picture().m_markups.empty()) {
        editor.Picture().Undo();
    }
    editor.canvas.repaint();
    QApplication::processEvents();
    Latencies times;
    for (auto _ : state) {
        state.SetIterationTime(times.Time([&] { editor.canvas.Redo(); }));
    }
    times.Report(state);
    if (editor.Picture().m_markups.empty()) {
        state.SkipWithError("nothing was redone");
    }
}

// A crop over 1,000 markups undone and redone in turn: the shading changes over the whole
// view.
void BM_UndoRedoCrop(benchmark::State& state)
{
    Editor editor(kMarkups, k4K);
    editor.canvas.SetTool(tool::Crop);
    Mouse(&editor.canvas, QEvent::MouseButtonPress, QPoint(400, 300), Qt::LeftButton);
    Mouse(&editor.canvas, QEvent::MouseMove, QPoint(3000, 1800), Qt::LeftButton);
    Mouse(&editor.canvas, QEvent::MouseButtonRelease, QPoint(3000, 1800), Qt::LeftButton);
    QApplication::processEvents();
    Latencies times;
    int k = 0;
    for (auto _ : state) {
        const bool undo = k++ % 2 == 0;
        state.SetIterationTime(times.Time([&] {
            if (undo) {
                editor.canvas.Undo();
            } else {
                editor.canvas.Redo();
            }
        }));
    }
    times.Report(state);
    if (!editor.Picture().IsCropActive() && !editor.Picture().CanRedo()) {
        state.SkipWithError("the crop was not undone and redone");
    }
}

// Right-button panning of a larger picture: each move drags it by 24 x 14 px.
void BM_PanDrag(benchmark::State& state)
{
    Editor editor(kMarkups, kLarge);
    const QPoint start(2500, 1500);
    Mouse(&editor.canvas, QEvent::MouseButtonPress, start, Qt::RightButton);
    Latencies times;
    int k = 1;
    for (auto _ : state) {
        const int t = Triangle(k++, 40);
        const QPoint to = start - QPoint(24 * t, 14 * t);
        state.SetIterationTime(
            times.Time([&] { Mouse(&editor.canvas, QEvent::MouseMove, to, Qt::RightButton); }));
    }
    Mouse(&editor.canvas, QEvent::MouseButtonRelease, start, Qt::RightButton);
    times.Report(state);
    if (editor.canvas.ScrollX() == 0 && editor.canvas.ScrollY() == 0 && k < 3) {
        state.SkipWithError("the view did not pan");
    }
}

// The wheel over the vertical scroll bar: one notch (three lines) a step, 20 down, 20 up.
void BM_ScrollWheel(benchmark::State& state)
{
    Editor editor(kMarkups, kLarge);
    QScrollBar* bar = editor.canvas.VerticalScrollBar();
    Latencies times;
    int k = 0;
    for (auto _ : state) {
        const int delta = (k++ / 20) % 2 == 0 ? -120 : 120;
        state.SetIterationTime(times.Time([&] { Wheel(bar, delta); }));
    }
    times.Report(state);
    if (editor.canvas.ScrollY() == 0 && k % 40 != 0) {
        state.SkipWithError("the wheel did not scroll");
    }
}

// The horizontal scroll bar's slider dragged, 40 px a step.
void BM_ScrollBarDrag(benchmark::State& state)
{
    Editor editor(kMarkups, kLarge);
    QScrollBar* bar = editor.canvas.HorizontalScrollBar();
    Latencies times;
    int k = 1;
    for (auto _ : state) {
        const int position = 40 * Triangle(k++, 40);
        state.SetIterationTime(times.Time([&] { bar->setSliderPosition(position); }));
    }
    times.Report(state);
}

// Typing into a note in the middle of the markups; the note grows a line every 25 letters.
void BM_NoteType(benchmark::State& state)
{
    Editor editor(kMarkups, k4K);
    editor.canvas.SetTool(tool::Note);
    Mouse(&editor.canvas, QEvent::MouseButtonPress, QPoint(1800, 1000), Qt::LeftButton);
    Mouse(&editor.canvas, QEvent::MouseButtonRelease, QPoint(1800, 1000), Qt::LeftButton);
    QApplication::processEvents();
    CNoteEdit* edit = editor.canvas.NoteEdit();
    Latencies times;
    int k = 0;
    for (auto _ : state) {
        const bool space = k % 6 == 5;
        const int key = space ? int(Qt::Key_Space) : int(Qt::Key_A) + k % 26;
        const QString text = space ? QStringLiteral(" ") : QString(QChar('a' + k % 26));
        ++k;
        state.SetIterationTime(times.Time([&] { Key(edit, key, text); }));
    }
    times.Report(state);
}

// Return typed into a note at the bottom of the picture: it grows a line and moves up.
void BM_NoteGrowMove(benchmark::State& state)
{
    Editor editor(kMarkups, k4K);
    editor.canvas.SetTool(tool::Note);
    const QPoint at(2400, k4K.height() - 5);
    Mouse(&editor.canvas, QEvent::MouseButtonPress, at, Qt::LeftButton);
    Mouse(&editor.canvas, QEvent::MouseButtonRelease, at, Qt::LeftButton);
    QApplication::processEvents();
    CNoteEdit* edit = editor.canvas.NoteEdit();
    const int top = editor.canvas.EditNote()->m_rcNote.top();
    Latencies times;
    for (auto _ : state) {
        state.SetIterationTime(
            times.Time([&] { Key(edit, Qt::Key_Return, QStringLiteral("\r")); }));
    }
    times.Report(state);
    if (!editor.canvas.EditNote() || editor.canvas.EditNote()->m_rcNote.top() >= top) {
        state.SkipWithError("the note did not move");
    }
}

// The same in an older note: one written earlier, with newer markups made after it, and
// opened again.
void BM_NoteGrowMoveOlder(benchmark::State& state)
{
    Editor editor(kMarkups, k4K);
    editor.canvas.SetTool(tool::Note);
    const QPoint at(2400, k4K.height() - 5);
    Mouse(&editor.canvas, QEvent::MouseButtonPress, at, Qt::LeftButton);
    Mouse(&editor.canvas, QEvent::MouseButtonRelease, at, Qt::LeftButton);
    Key(editor.canvas.NoteEdit(), Qt::Key_A, QStringLiteral("a"));
    editor.canvas.CommitNoteEdit();
    std::mt19937 random(11);
    for (int i = 0; i < 3; ++i) {
        editor.Picture().m_markups.push_back(MakeMarkup(i, random, editor.Picture().m_rcImage));
    }
    editor.canvas.repaint();
    editor.canvas.SetTool(tool::Note);
    const QPoint on(2450, k4K.height() - 20);
    Mouse(&editor.canvas, QEvent::MouseButtonPress, on, Qt::LeftButton);
    Mouse(&editor.canvas, QEvent::MouseButtonRelease, on, Qt::LeftButton);
    QApplication::processEvents();
    CNoteEdit* edit = editor.canvas.NoteEdit();
    Latencies times;
    for (auto _ : state) {
        state.SetIterationTime(
            times.Time([&] { Key(edit, Qt::Key_Return, QStringLiteral("\r")); }));
    }
    times.Report(state);
    if (!editor.canvas.EditNote() || editor.canvas.EditNote()->GetText().size() > 0) {
        state.SkipWithError("the older note was not opened");
    }
}

// Crop drags of 25 events each: the press, 23 moves outwards, the release.
void BM_CropDrag(benchmark::State& state)
{
    Editor editor(kMarkups, k4K);
    const QPoint start(400, 300);
    Latencies times;
    int k = 0;
    for (auto _ : state) {
        const int step = k++ % 25;
        if (step == 0) {
            editor.canvas.SetTool(tool::Crop);
            state.SetIterationTime(times.Time(
                [&] { Mouse(&editor.canvas, QEvent::MouseButtonPress, start, Qt::LeftButton); }));
        } else {
            const QPoint to = start + QPoint(130 * step, 72 * step);
            const QEvent::Type type = step == 24 ? QEvent::MouseButtonRelease : QEvent::MouseMove;
            state.SetIterationTime(
                times.Time([&] { Mouse(&editor.canvas, type, to, Qt::LeftButton); }));
        }
    }
    times.Report(state);
}

// A wheel notch on the canvas: the next tool of the cycle.
void BM_ToolChange(benchmark::State& state)
{
    Editor editor(kMarkups, k4K);
    Latencies times;
    for (auto _ : state) {
        state.SetIterationTime(times.Time([&] { Wheel(&editor.canvas, -120); }));
    }
    times.Report(state);
}

// The canvas resized, in turn smaller (3600 x 2000, scroll bars appear) and back to 4K.
void BM_Resize(benchmark::State& state)
{
    Editor editor(kMarkups, k4K);
    Latencies times;
    int k = 0;
    for (auto _ : state) {
        const QSize size = k++ % 2 == 0 ? QSize(3600, 2000) : k4K;
        state.SetIterationTime(times.Time([&] { editor.canvas.resize(size); }));
    }
    times.Report(state);
}

} // namespace

#define INTERACTION(name)                                                                          \
    BENCHMARK(name)->Iterations(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond)

INTERACTION(BM_Floor_PictureRepaint);
INTERACTION(BM_Undo);
INTERACTION(BM_Redo);
INTERACTION(BM_UndoRedoCrop);
INTERACTION(BM_PanDrag);
INTERACTION(BM_ScrollWheel);
INTERACTION(BM_ScrollBarDrag);
INTERACTION(BM_NoteType);
INTERACTION(BM_NoteGrowMove);
INTERACTION(BM_NoteGrowMoveOlder);
INTERACTION(BM_CropDrag);
INTERACTION(BM_ToolChange);
INTERACTION(BM_Resize);
BENCHMARK(BM_UndoAll)->Iterations(UndoAllCount())->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedoAll)->Iterations(UndoAllCount())->UseManualTime()->Unit(benchmark::kMillisecond);
