#include "service/active_projects.h"

#include "service/inet_comm.h"
#include "service/xml_document.h"

#include <algorithm>

namespace {

bool ReadFlag(XmlNode project, const char* name, const char* defaultText)
{
    return GetNodeText(GetChild(project, QString::fromLatin1(name)), defaultText) ==
           QLatin1String("true");
}

// Takes the first entry with `id` out of `projects`, or makes a new one.
std::unique_ptr<CProject> TakeOrCreate(ProjectList& projects, int id)
{
    const auto found = std::find_if(projects.begin(), projects.end(),
                                    [id](const auto& p) { return p->m_nId == id; });
    if (found == projects.end()) {
        auto created = std::make_unique<CProject>();
        created->m_nId = id;
        return created;
    }
    std::unique_ptr<CProject> taken = std::move(*found);
    projects.erase(found);
    return taken;
}

void ReadProject(XmlNode node, CProject& project)
{
    project.SetName(GetNodeText(GetChild(node, QStringLiteral("name")), nullptr));
    project.m_bAllowAttachments = ReadFlag(node, "allow-attachments", "false");
    project.m_bIsPersonal = ReadFlag(node, "is-personal", "false");
    project.m_nJpegCompression = GetNodeInt(GetChild(node, QStringLiteral("jpeg-compression")), 50);
    project.m_bUsePng = ReadFlag(node, "use-png", "true");

    project.ClearVersions();
    const XmlNodeList versions = SelectChildren(GetChild(node, QStringLiteral("product-versions")),
                                                QStringLiteral("product-version"));
    for (int i = 0; i < ListLength(versions); ++i) {
        const XmlNode v = ListItem(versions, i);
        CProductVersion version;
        version.m_nId = GetNodeInt(GetChild(v, QStringLiteral("id")), -1);
        version.m_strFullName = GetNodeText(GetChild(v, QStringLiteral("full-name")), "");
        project.m_versions.push_back(std::move(version));
    }
}

std::unique_ptr<CProject> LocalTarget(const char* name)
{
    auto target = std::make_unique<CProject>();
    target->SetName(QString::fromLatin1(name));
    target->m_bUsePng = true;
    target->m_bIsPersonal = true;
    return target;
}

} // namespace

void ApplyActiveProjects(const QString& answer, ProjectList& projects, bool addLocalTargets)
{
    XmlDocument doc;
    doc.LoadXml(answer); // an answer that does not parse gives a null list: no entries
    const XmlNodeList nodes = doc.SelectNodes(QStringLiteral("project"));

    ProjectList fresh;
    for (int i = 0; i < ListLength(nodes); ++i) {
        const XmlNode node = ListItem(nodes, i);
        std::unique_ptr<CProject> project =
            TakeOrCreate(projects, GetNodeInt(GetChild(node, QStringLiteral("id")), -1));
        ReadProject(node, *project);
        fresh.push_back(std::move(project));
    }
    // Entries the answer no longer lists, and the previous local targets, go.
    projects = std::move(fresh);
    if (addLocalTargets) {
        for (const char* name : {"Email", "Print", "Save"}) {
            projects.push_back(LocalTarget(name));
        }
    }
}

int LoadActiveProjects(CInetComm* comm, ProjectList* projects, bool addLocalTargets)
{
    QString answer;
    const int result = comm->XmlRequest(
        HttpVerb::Get, QStringLiteral("summary/active_projects.xml"), QString(), answer);
    if (result != 0) {
        return result;
    }
    ApplyActiveProjects(answer, *projects, addLocalTargets);
    return 0;
}
