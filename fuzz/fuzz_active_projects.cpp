// Feeds arbitrary answers to the project-list reader, twice over the same list, so that
// the reuse of entries by id is exercised as well; then writes the list out as the kept copy
// and reads that back, which must give the same projects, field by field.
#include "service/active_projects.h"
#include "service/project_list_cache.h"

#include <cstddef>
#include <cstdint>

namespace {

bool Same(const CProject& a, const CProject& b)
{
    if (a.m_strName != b.m_strName || a.m_nId != b.m_nId || a.m_bUsePng != b.m_bUsePng ||
        a.m_nJpegCompression != b.m_nJpegCompression ||
        a.m_bAllowAttachments != b.m_bAllowAttachments || a.m_bIsPersonal != b.m_bIsPersonal ||
        a.m_versions.size() != b.m_versions.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.m_versions.size(); ++i) {
        if (a.m_versions[i].m_nId != b.m_versions[i].m_nId ||
            a.m_versions[i].m_strFullName != b.m_versions[i].m_strFullName) {
            return false;
        }
    }
    return true;
}

} // namespace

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

    ProjectList service;
    for (const auto& project : list) {
        if (!IsLocalTarget(*project)) {
            service.push_back(std::make_unique<CProject>(*project));
        }
    }
    ProjectList restored;
    ApplyActiveProjects(QString::fromUtf8(ProjectListCache::Serialise(list)), restored, false);
    if (restored.size() != service.size()) {
        __builtin_trap();
    }
    for (std::size_t i = 0; i < service.size(); ++i) {
        if (!Same(*service[i], *restored[i])) {
            __builtin_trap();
        }
    }
    return 0;
}
