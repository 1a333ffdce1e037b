#pragma once

#include <QString>

// One product version of a project, as the service lists it.
class CProductVersion
{
public:
    int m_nId = -1;
    QString m_strFullName;
};
