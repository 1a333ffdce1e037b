#include "service/active_projects.h"

#include "service/inet_comm.h"
#include "service/xml_document.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <vector>

namespace {

bool ReadFlag(XmlNode project, const char* name, const char* defaultText)
{
    return GetNodeText(GetChild(project, QString::fromLatin1(name)), defaultText) ==
           QLatin1String("true");
}

// The previous entries by id, each id's entries in list order, so that taking "the first
// entry with this id" costs the same whatever the list's length. (A search and an erase per
// answered project made a refresh of 40,000 projects take 39 s.)
class PreviousEntries
{
public:
    explicit PreviousEntries(ProjectList& projects) : m_projects(projects)
    {
        for (std::size_t i = 0; i < projects.size(); ++i) {
            m_byId[projects[i]->m_nId].push_back(i);
        }
    }

    // Takes the first entry with `id` that is still there, or makes a new one.
    std::unique_ptr<CProject> TakeOrCreate(int id)
    {
        const auto found = m_byId.find(id);
        if (found != m_byId.end() && found->second.next < found->second.positions.size()) {
            return std::move(m_projects[found->second.positions[found->second.next++]]);
        }
        auto created = std::make_unique<CProject>();
        created->m_nId = id;
        return created;
    }

private:
    struct Positions
    {
        std::vector<std::size_t> positions;
        std::size_t next = 0;
        void push_back(std::size_t i) { positions.push_back(i); }
    };
    ProjectList& m_projects;
    std::unordered_map<int, Positions> m_byId;
};

void ReadProject(XmlNode node, CProject& project)
{
    project.SetName(GetNodeText(GetChild(node, QStringLiteral("name")), nullptr));
    project.m_bAllowAttachments = ReadFlag(node, "allow-attachments", "false");
    project.m_bIsPersonal = ReadFlag(node, "is-personal", "false");
    project.m_nJpegCompression = GetNodeInt(GetChild(node, QStringLiteral("jpeg-compression")), 50);
    project.m_bUsePng = ReadFlag(node, "use-png", "true");
    project.m_bReachable = true;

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

constexpr const char* kLocalTargets[] = {"Email", "Print", "Save", "Copy"};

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
    fresh.reserve(static_cast<std::size_t>(std::max(ListLength(nodes), 0)) +
                  std::size(kLocalTargets));
    PreviousEntries previous(projects);
    for (int i = 0; i < ListLength(nodes); ++i) {
        const XmlNode node = ListItem(nodes, i);
        std::unique_ptr<CProject> project =
            previous.TakeOrCreate(GetNodeInt(GetChild(node, QStringLiteral("id")), -1));
        ReadProject(node, *project);
        fresh.push_back(std::move(project));
    }
    // Entries the answer no longer lists, and the previous local targets, go (the ones
    // taken over are empty places in `projects` now).
    projects = std::move(fresh);
    if (addLocalTargets) {
        AppendLocalTargets(projects);
    }
}

void AppendLocalTargets(ProjectList& projects)
{
    for (const char* name : kLocalTargets) {
        projects.push_back(LocalTarget(name));
    }
}

bool IsLocalTarget(const CProject& project)
{
    if (project.m_nId != -1) {
        return false;
    }
    return std::any_of(std::begin(kLocalTargets), std::end(kLocalTargets),
                       [&](const char* name) { return project.m_strName == QLatin1String(name); });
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
