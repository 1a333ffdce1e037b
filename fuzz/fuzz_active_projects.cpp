// Feeds arbitrary answers to the project-list reader, twice over the same list, so that
// the reuse of entries by id is exercised as well.
#include "service/active_projects.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString answer =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ProjectList list;
    ApplyActiveProjects(answer, list, true);
    ApplyActiveProjects(answer.left(answer.size() / 2) + answer, list, true);
    if (list.size() < 4 || list.back()->m_strName != QLatin1String("Copy")) {
        __builtin_trap();
    }
    return 0;
}
