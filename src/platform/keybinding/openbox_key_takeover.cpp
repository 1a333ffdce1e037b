/*
 * Moves the PrintScreen bindings out of an openbox configuration file and back into it. Detect()
 * finds the file in use and its bindings, Plan() words what it found, and Take() writes the cut
 * text to the user's file and returns a JSON record. GiveBack() works from that record alone, so
 * it needs no earlier Detect() on the same object. The text editing itself is left to openbox_rc,
 * and each change that stays on disk is followed by a reconfigure.
 */
#include "platform/keybinding/openbox_key_takeover.h"

#include "platform/keybinding/desktop_command.h"
#include "platform/keybinding/openbox_rc.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

bool ReadText(const QString& path, QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    text = QString::fromUtf8(file.readAll());
    return true;
}

// QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed write
// leaves the user's old configuration whole. The folder is made first because a user without a
// configuration may not have it.
bool WriteText(const QString& path, const QString& text)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
}

QString Hash(const QString& text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Compares canonical paths, so a symbolic link and its target count as one file. A path that does
// not exist has an empty canonical path and equals nothing, not even itself.
bool SameFile(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

OpenboxKeyTakeover::OpenboxKeyTakeover(std::function<QString()> configFile, QString userFile,
                                       std::function<bool()> reconfigure)
    : m_configFile(std::move(configFile)), m_userFile(std::move(userFile)),
      m_reconfigure(std::move(reconfigure))
{
}

bool OpenboxKeyTakeover::Reconfigure()
{
    return keybinding::RunCommand(QStringLiteral("openbox"), {QStringLiteral("--reconfigure")})
               .exitCode == 0;
}

bool OpenboxKeyTakeover::Detect()
{
    m_source = m_configFile ? m_configFile() : QString();
    m_bindings.clear();
    QString rc;
    if (m_source.isEmpty() || !ReadText(m_source, rc)) {
        return false;
    }
    // openbox reads the user's file when there is one; a session started on another file
    // (--config-file) would not see our edit, unless that file is the user's own.
    if (!SameFile(m_source, m_userFile) && QFileInfo::exists(m_userFile)) {
        return false;
    }
    // Only the removed part is used here; the cut text is dropped and nothing is written.
    m_bindings = openbox_rc::RemovePrintBindings(rc).removed;
    return !m_bindings.isEmpty();
}

QString OpenboxKeyTakeover::Plan() const
{
    const QString what = openbox_rc::DescribeBindings(m_bindings);
    const QString binding = what.isEmpty()
                                ? QStringLiteral("the PrintScreen binding")
                                : QStringLiteral("the PrintScreen binding (it %1)").arg(what);
    QString where;
    if (SameFile(m_source, m_userFile)) {
        where = QStringLiteral("from your Openbox configuration %1").arg(m_userFile);
    } else {
        where = QStringLiteral("from a copy of %1 that it makes as your own Openbox "
                               "configuration, %2")
                    .arg(m_source, m_userFile);
    }
    return QStringLiteral("Quorvel will remove %1 %2, and then ask Openbox to read it again "
                          "(openbox --reconfigure). Switching \"Open on PrintScreen Key\" off "
                          "puts the binding back.")
        .arg(binding, where);
}

// Detects again first, so that the edit rests on the file openbox uses now and not on what an
// earlier Detect() saw.
std::optional<QString> OpenboxKeyTakeover::Take()
{
    if (!Detect()) {
        return std::nullopt;
    }
    // True when the user has no file yet: Detect() has already refused the case where one exists
    // but is not the source.
    const bool created = !SameFile(m_source, m_userFile);
    QString rc;
    if (!ReadText(m_source, rc)) {
        return std::nullopt;
    }
    const openbox_rc::Cut cut = openbox_rc::RemovePrintBindings(rc);
    if (cut.removed.isEmpty() || !WriteText(m_userFile, cut.text)) {
        return std::nullopt;
    }
    // The hash is of the text as written, so that GiveBack() can tell an untouched copy from one
    // edited since.
    QJsonObject kept{{QStringLiteral("file"), m_userFile},
                     {QStringLiteral("created"), created},
                     {QStringLiteral("bindings"), cut.removed},
                     {QStringLiteral("written"), Hash(cut.text)}};
    m_reconfigure();
    // openbox took the file that was made for it only when it reports it as its own.
    if (created && !SameFile(m_configFile ? m_configFile() : QString(), m_userFile)) {
        // For example, openbox started with --config-file on another path still reports that path
        // here. The new copy would have no effect, so it is deleted and the takeover counts as
        // failed.
        QFile::remove(m_userFile);
        m_reconfigure();
        return std::nullopt;
    }
    return QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact));
}

// A record that does not parse gives an empty object, so both strings come out empty and nothing
// is touched.
bool OpenboxKeyTakeover::GiveBack(const QString& kept)
{
    const QJsonObject saved = QJsonDocument::fromJson(kept.toUtf8()).object();
    const QString file = saved.value(QStringLiteral("file")).toString();
    const QString bindings = saved.value(QStringLiteral("bindings")).toString();
    if (file.isEmpty() || bindings.isEmpty()) {
        return false;
    }
    QString rc;
    if (!ReadText(file, rc)) {
        return false;
    }
    bool ok = false;
    if (saved.value(QStringLiteral("created")).toBool() &&
        Hash(rc) == saved.value(QStringLiteral("written")).toString()) {
        // Nobody changed the copy made for us: without it openbox reads what it read before.
        ok = QFile::remove(file);
    } else {
        // Reached when the user's own file was edited in place, or when the copy has changed
        // since; later edits are kept and only the bindings are added. InsertBindings() returns
        // its input when it finds no place for them, so equal text means failure.
        const QString restored = openbox_rc::InsertBindings(rc, bindings);
        ok = restored != rc && WriteText(file, restored);
    }
    if (ok) {
        m_reconfigure();
    }
    return ok;
}
