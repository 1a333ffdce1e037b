// The project list refresh: a second ApplyActiveProjects of the same answer, which takes
// every entry over by its id, as the editor does each time it opens.
#include "service/active_projects.h"

#include <QString>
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

} // namespace

BENCHMARK(BM_SecondRefresh)
    ->ArgsProduct({{1000, 40000, 80000}, {0, 1, 2}})
    ->ArgNames({"projects", "order"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
