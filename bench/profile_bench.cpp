// Writes and reads of the settings profile at 100 KB and 10 MB, against the floor of
// putting the same bytes in place whole (a new file, flushed, renamed over the old one).
// See bench/README.md.
#include "platform/profile/profile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A profile of about `bytes` bytes: the program's own sections plus many sections of the
// size a user's long project list and history leave behind.
QByteArray ProfileText(qsizetype bytes)
{
    QByteArray text("[Capture]\nType=3\nUser=@ByteArray(user)\n[Toolbar]\nLeft=100\nTop=200\n");
    for (int section = 0; text.size() < bytes; ++section) {
        text += "[Project" + QByteArray::number(section) + "]\n";
        for (int key = 0; key < 20; ++key) {
            text += "Key" + QByteArray::number(key) + "=value of key " + QByteArray::number(key) +
                    " in project " + QByteArray::number(section) + "\n";
        }
    }
    return text;
}

struct Fixture
{
    explicit Fixture(qsizetype bytes) : profile(dir.path())
    {
        QDir().mkpath(QDir(dir.path()).filePath(QStringLiteral("Ornat Software")));
        QFile file(profile.FilePath());
        file.open(QIODevice::WriteOnly);
        file.write(ProfileText(bytes));
        file.close();
        // The first read parses the whole file once, as the program's start does; that is not
        // what is measured.
        profile.GetProfileInt(QStringLiteral("Toolbar"), QStringLiteral("Left"), 0);
    }
    QTemporaryDir dir;
    Profile profile;
};

qsizetype Size(const benchmark::State& state)
{
    return qsizetype(state.range(0)) * 1024;
}

// A value that changes at every write, as the toolbar's position does when it is moved.
void BM_WriteChanged(benchmark::State& state)
{
    Fixture f(Size(state));
    int n = 0;
    for (auto _ : state) {
        f.profile.WriteProfileInt(QStringLiteral("Toolbar"), QStringLiteral("Left"), ++n);
    }
}
BENCHMARK(BM_WriteChanged)->Arg(100)->Arg(10 * 1024)->Unit(benchmark::kMillisecond);

// The value the file already holds, as the toolbar writes when it opens and closes in place.
void BM_WriteUnchanged(benchmark::State& state)
{
    Fixture f(Size(state));
    for (auto _ : state) {
        f.profile.WriteProfileInt(QStringLiteral("Toolbar"), QStringLiteral("Left"), 100);
    }
}
BENCHMARK(BM_WriteUnchanged)->Arg(100)->Arg(10 * 1024)->Unit(benchmark::kMillisecond);

void BM_Read(benchmark::State& state)
{
    Fixture f(Size(state));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            f.profile.GetProfileInt(QStringLiteral("Toolbar"), QStringLiteral("Left"), 0));
    }
}
BENCHMARK(BM_Read)->Arg(100)->Arg(10 * 1024)->Unit(benchmark::kMillisecond);

// The floor of a durable write: the same bytes to a new file beside it, flushed, renamed.
void BM_FloorReplaceWhole(benchmark::State& state)
{
    Fixture f(Size(state));
    const QByteArray text = ProfileText(Size(state));
    const QByteArray path = QFile::encodeName(f.profile.FilePath());
    const QByteArray temporary = path + ".new";
    for (auto _ : state) {
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        benchmark::DoNotOptimize(::write(fd, text.constData(), size_t(text.size())));
        ::fsync(fd);
        ::close(fd);
        ::rename(temporary.constData(), path.constData());
    }
}
BENCHMARK(BM_FloorReplaceWhole)->Arg(100)->Arg(10 * 1024)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
