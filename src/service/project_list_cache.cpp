#include "service/project_list_cache.h"

#include "platform/profile/profile.h"
#include "platform/profile/whole_file.h"
#include "service/active_projects.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

const char kFileName[] = "Quorvel-projects.xml";

// `text` as element content. Markup characters become entities, and so do the control
// characters that the service may send as references but XML forbids as they are, and the
// line ends that a parser would otherwise change.
void AddEscaped(QString& xml, const QString& text)
{
    const auto plain = [](QChar c) {
        return c.unicode() >= 0x20
                   ? c != QLatin1Char('&') && c != QLatin1Char('<') && c != QLatin1Char('>')
                   : c == QLatin1Char('\t') || c == QLatin1Char('\n');
    };
    if (std::all_of(text.begin(), text.end(), plain)) {
        xml += text; // most names: nothing to replace
        return;
    }
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            xml += QLatin1String("&amp;");
            break;
        case '<':
            xml += QLatin1String("&lt;");
            break;
        case '>':
            xml += QLatin1String("&gt;");
            break;
        default:
            if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n')) {
                xml += QStringLiteral("&#%1;").arg(c.unicode());
            } else {
                xml += c;
            }
        }
    }
}

void AddElement(QString& xml, const char* name, const QString& text)
{
    xml += QLatin1Char('<') + QLatin1String(name) + QLatin1Char('>');
    AddEscaped(xml, text);
    xml += QLatin1String("</") + QLatin1String(name) + QLatin1Char('>');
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
    // the kept list reads back exactly as the service gave it. Written as text, not built as
    // a document: a list of tens of thousands of projects is kept after every load.
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<projects>");
    for (const auto& entry : projects) {
        if (!entry || IsLocalTarget(*entry)) {
            continue;
        }
        const CProject& project = *entry;
        xml += QStringLiteral("<project>");
        AddElement(xml, "id", QString::number(project.m_nId));
        AddElement(xml, "name", project.m_strName);
        AddElement(xml, "allow-attachments", Flag(project.m_bAllowAttachments));
        AddElement(xml, "is-personal", Flag(project.m_bIsPersonal));
        AddElement(xml, "jpeg-compression", QString::number(project.m_nJpegCompression));
        AddElement(xml, "use-png", Flag(project.m_bUsePng));
        xml += QStringLiteral("<product-versions>");
        for (const CProductVersion& version : project.m_versions) {
            xml += QStringLiteral("<product-version>");
            AddElement(xml, "id", QString::number(version.m_nId));
            AddElement(xml, "full-name", version.m_strFullName);
            xml += QStringLiteral("</product-version>");
        }
        xml += QStringLiteral("</product-versions></project>");
    }
    xml += QStringLiteral("</projects>\n");
    return xml.toUtf8();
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
