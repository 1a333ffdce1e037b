#include "service/project_list_cache.h"

#include "platform/profile/profile.h"
#include "platform/profile/whole_file.h"
#include "service/active_projects.h"
#include "service/xml_document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const char kFileName[] = "Quorvel-projects.xml";

void AddText(XmlDocument& doc, XmlNode parent, const char* name, const QString& text)
{
    const XmlNode element = doc.CreateElement(QString::fromLatin1(name));
    SetNodeText(element, text);
    AppendChild(parent, element);
}

QString Flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString ProjectListCache::PathBeside(const Profile& profile)
{
    return QFileInfo(profile.FilePath()).absolutePath() + QLatin1Char('/') +
           QLatin1String(kFileName);
}

QByteArray ProjectListCache::Serialise(const ProjectList& projects)
{
    // Every field that a refresh reads, written out even where it has its default, so that
    // the kept list reads back exactly as the service gave it.
    XmlDocument doc;
    doc.CreateWithRoot(QStringLiteral("projects"));
    const XmlNode root = doc.GetRoot();
    for (const auto& entry : projects) {
        if (!entry || IsLocalTarget(*entry)) {
            continue;
        }
        const CProject& project = *entry;
        const XmlNode node = doc.CreateElement(QStringLiteral("project"));
        AddText(doc, node, "id", QString::number(project.m_nId));
        AddText(doc, node, "name", project.m_strName);
        AddText(doc, node, "allow-attachments", Flag(project.m_bAllowAttachments));
        AddText(doc, node, "is-personal", Flag(project.m_bIsPersonal));
        AddText(doc, node, "jpeg-compression", QString::number(project.m_nJpegCompression));
        AddText(doc, node, "use-png", Flag(project.m_bUsePng));
        const XmlNode versions = doc.CreateElement(QStringLiteral("product-versions"));
        for (const CProductVersion& version : project.m_versions) {
            const XmlNode v = doc.CreateElement(QStringLiteral("product-version"));
            AddText(doc, v, "id", QString::number(version.m_nId));
            AddText(doc, v, "full-name", version.m_strFullName);
            AppendChild(versions, v);
        }
        AppendChild(node, versions);
        AppendChild(root, node);
    }
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
           GetXml(root).toUtf8() + '\n';
}

bool ProjectListCache::Store(const ProjectList& projects, QString& problem)
{
    const QByteArray text = Serialise(projects);
    // Most openings get the list they got before: the disk is spared the write.
    QFile kept(m_path);
    if (kept.size() == text.size() && kept.open(QIODevice::ReadOnly) && kept.readAll() == text) {
        return true;
    }
    kept.close();
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    return whole_file::Replace(m_path, text, problem);
}

int ProjectListCache::Restore(ProjectList& projects) const
{
    QFile kept(m_path);
    const QByteArray text = kept.open(QIODevice::ReadOnly) ? kept.readAll() : QByteArray();
    // A file that is absent, unreadable or damaged does not parse: the local targets alone.
    ApplyActiveProjects(QString::fromUtf8(text), projects, true);
    int restored = 0;
    for (const auto& project : projects) {
        if (!IsLocalTarget(*project)) {
            project->m_bReachable = false;
            ++restored;
        }
    }
    return restored;
}

void ProjectListCache::Forget()
{
    QFile::remove(m_path);
}
