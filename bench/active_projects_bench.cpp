// The project list refresh: a second ApplyActiveProjects of the same answer, which takes
// every entry over by its id, as the editor does each time it opens; and keeping the list
// in its file after a load, and reading it back when a load fails.
#include "service/active_projects.h"
#include "service/project_list_cache.h"

#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// `projects` projects with ids from `first` on, in ascending or descending order.
QString Answer(int projects, int first, bool descending)
{
    QString xml = QStringLiteral("<projects>");
    xml.reserve(projects * 160);
    for (int k = 0; k < projects; ++k) {
        const int i = first + (descending ? projects - 1 - k : k);
        xml += QStringLiteral("<project><id>%1</id><name>Project %1</name>"
                              "<use-png>true</use-png><product-versions><product-version>"
                              "<id>%1</id><full-name>1.0</full-name></product-version>"
                              "</product-versions></project>")
                   .arg(i);
    }
    xml += QStringLiteral("</projects>");
    return xml;
}

// Second refresh of a list of range(0) projects. range(1): 0 the same answer again, 1 the
// same projects in the opposite order, 2 none of the ids known (every search fails).
void BM_SecondRefresh(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const QString first = Answer(n, 0, false);
    const QString second =
        state.range(1) == 2 ? Answer(n, n, false) : Answer(n, 0, state.range(1) == 1);
    for (auto _ : state) {
        state.PauseTiming();
        ProjectList projects;
        ApplyActiveProjects(first, projects, true);
        state.ResumeTiming();
        ApplyActiveProjects(second, projects, true);
        benchmark::DoNotOptimize(projects.data());
    }
}

// Keeping the list after a load: range(1) 0 the file holds another list (serialised and
// written), 1 it holds this one already (serialised and compared, not written).
void BM_KeepList(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    ProjectListCache cache(dir.filePath(QStringLiteral("projects.xml")));
    ProjectList projects;
    ApplyActiveProjects(Answer(n, 0, false), projects, true);
    ProjectList other;
    ApplyActiveProjects(Answer(n, n, false), other, true);
    QString problem;
    for (auto _ : state) {
        state.PauseTiming();
        cache.Store(state.range(1) == 0 ? other : projects, problem);
        state.ResumeTiming();
        benchmark::DoNotOptimize(cache.Store(projects, problem));
    }
}

// Offering the kept list when the service cannot be reached, into a list that holds the
// same projects (a load earlier in the session).
void BM_RestoreList(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    ProjectListCache cache(dir.filePath(QStringLiteral("projects.xml")));
    ProjectList projects;
    ApplyActiveProjects(Answer(n, 0, false), projects, true);
    QString problem;
    cache.Store(projects, problem);
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.Restore(projects));
    }
}

} // namespace

BENCHMARK(BM_KeepList)
    ->ArgsProduct({{1000, 40000}, {0, 1}})
    ->ArgNames({"projects", "unchanged"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK(BM_RestoreList)
    ->Arg(1000)
    ->Arg(40000)
    ->ArgName("projects")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK(BM_SecondRefresh)
    ->ArgsProduct({{1000, 40000, 80000}, {0, 1, 2}})
    ->ArgNames({"projects", "order"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
