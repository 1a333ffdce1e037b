#pragma once

#include "service/product_version.h"

#include <QString>
#include <memory>
#include <vector>

// One delivery target: a project of the user's account, or one of the local targets
// "Email", "Print", "Save" and "Copy".
class CProject
{
public:
    void SetName(const QString& name) { m_strName = name; }
    void ClearVersions() { m_versions.clear(); }

    QString m_strName;
    bool m_bUsePng = false;
    int m_nJpegCompression = 50;
    bool m_bAllowAttachments = false;
    bool m_bIsPersonal = false;
    int m_nId = -1;
    std::vector<CProductVersion> m_versions; // in document order
    // False for a project of the last list that loaded, offered while the service cannot be
    // reached; a list the service has just given makes every entry reachable again.
    bool m_bReachable = true;
};

// The project list: it owns its entries; an entry keeps its identity across refreshes
// while the service keeps listing its id.
using ProjectList = std::vector<std::unique_ptr<CProject>>;
