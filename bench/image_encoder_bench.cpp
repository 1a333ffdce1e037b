// PNG and JPEG encoding of a busy 4K desktop, our encoder against Qt's default writer on
// the same image, in one run. The image is the flattened capture the uploads encode
// (32-bit premultiplied ARGB, opaque); Qt is also timed on the 32-bit RGB capture itself,
// its faster case.

#include "busy_picture.h"
#include "platform/imagecodec/image_encoder.h"
#include "platform/imagecodec/png_writer.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <benchmark/benchmark.h>

namespace {

const QImage& Desktop()
{
    static const QImage image = BusyPicture(3840, 2160);
    return image;
}

const QImage& Flattened()
{
    static const QImage image = Desktop().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

// The same desktop without its corner of noise: windows of text only.
const QImage& TextOnly()
{
    static const QImage image =
        BusyPicture(3840, 2160, false).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

void QtWrite(benchmark::State& state, const QImage& image, const char* format, int quality)
{
    qint64 size = 0;
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        writer.setQuality(quality);
        writer.write(image);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}

void BM_QtPngFlattened(benchmark::State& state)
{
    QtWrite(state, Flattened(), "png", -1);
}

void BM_QtPngRgb32(benchmark::State& state)
{
    QtWrite(state, Desktop(), "png", -1);
}

void BM_QtPngTextOnly(benchmark::State& state)
{
    QtWrite(state, TextOnly(), "png", -1);
}

// Arguments: threads (0: every usable core), zlib level, filter, and 1 for the desktop
// without noise.
void BM_OurPng(benchmark::State& state)
{
    imagecodec::PngOptions options;
    options.threads = static_cast<int>(state.range(0));
    options.level = static_cast<int>(state.range(1));
    options.filter = static_cast<imagecodec::PngFilter>(state.range(2));
    options.strategy = static_cast<int>(state.range(4));
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out;
        imagecodec::WritePng(state.range(3) ? TextOnly() : Flattened(), out, options);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.counters["threads"] = options.threads > 0 ? options.threads : imagecodec::UsableCores();
}

void BM_OurJpeg50(benchmark::State& state)
{
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out;
        imagecodec::EncodeImage(Flattened(), imagecodec::EncoderId::Jpeg, {50}, out);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}

void Filters(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"threads", "level", "filter", "textonly", "strategy"});
    for (const int text : {0, 1}) {
        for (const int threads : {0, 1}) {
            b->Args({threads, 2, 0, text, 0}); // the default: level 2, no filter
        }
    }
    if (qEnvironmentVariableIsSet("QUORVEL_BENCH_ALL_FILTERS")) {
        for (const int text : {0, 1}) {
            for (const int level : {1, 2, 3, 6}) {
                for (const int filter : {0, 1, 2, 4}) {
                    for (const int strategy : {0, 3}) {
                        b->Args({1, level, filter, text, strategy});
                    }
                }
            }
        }
    }
}

} // namespace

BENCHMARK(BM_QtPngRgb32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QtPngFlattened)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QtPngTextOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OurPng)->Apply(Filters)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OurJpeg50)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // The busy picture draws text, which needs a GUI application; no display is used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
