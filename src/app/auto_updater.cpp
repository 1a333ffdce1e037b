/*
 * Decides whether an announced version beats that of the program's own executable and, if so, runs
 * the update client. CheckForUpdate() relies on CompareWithOwnVersion(), which reads our version
 * from the file and hands both texts to CompareVersions(). Parts are compared as digit strings and
 * never converted to integers, so a long number cannot overflow. An announced or own version that
 * cannot be read ends the check without starting the client.
 */
#include "app/auto_updater.h"

#include "platform/shell/run_program.h"
#include "platform/version/file_version.h"

#include <QStringList>
#include <array>

namespace {

constexpr int kNewer = 8;
constexpr int kNotNewer = 6;
constexpr int kNoOwnVersion = 5;

// The four parts of a version text, most significant first, as decimal digit strings
// without leading zeros ("" for zero), so that parts of any length compare exactly.
bool ParseVersion(const QString& text, std::array<QString, 4>& parts)
{
    // Skipping empty parts makes "1..5" read as 1.5, while "" and "..." give no tokens and are
    // refused.
    const QStringList tokens = text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (tokens.isEmpty() || tokens.size() > 4) {
        return false;
    }
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QString& token = tokens[i];
        for (QChar c : token) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return false;
            }
        }
        qsizetype first = 0;
        while (first < token.size() && token[first] == QLatin1Char('0')) {
            ++first;
        }
        parts[static_cast<std::size_t>(i)] = token.mid(first);
    }
    return true;
}

int CompareNumbers(const QString& a, const QString& b)
{
    // With leading zeros gone, the longer string is the larger number: "10" beats "9", which a
    // plain text comparison would order the other way.
    if (a.size() != b.size()) {
        return a.size() > b.size() ? 1 : -1;
    }
    const int order = a.compare(b);
    // compare() promises only a sign, while CompareWithOwnVersion() tests for exactly 1.
    return order > 0 ? 1 : (order < 0 ? -1 : 0);
}

} // namespace

CAutoUpdater::CAutoUpdater(QString programDirectory, QString ownExecutable,
                           std::function<void()> closeMainWindow)
    : m_strDirectory(std::move(programDirectory)), m_strOwnExecutable(std::move(ownExecutable)),
      m_closeMainWindow(std::move(closeMainWindow))
{
}

bool CAutoUpdater::CheckForUpdate(const QString& announced)
{
    if (announced.isEmpty() || CompareWithOwnVersion(announced) != kNewer) {
        return false;
    }
    const QString client = m_strDirectory + QLatin1Char('/') + QLatin1String(kClientName);
    // The client exits with 1 for a no and 2 for arguments it does not know; either ends the check
    // here.
    if (shell::RunAndWait(client, {QStringLiteral("/Code")}, m_strDirectory) != 0) {
        return false;
    }
    shell::StartDetached(client, {QStringLiteral("/TimerIntro"), QStringLiteral("/TimerFinal")},
                         m_strDirectory);
    if (m_closeMainWindow) {
        m_closeMainWindow();
    }
    return true;
}

int CAutoUpdater::CompareWithOwnVersion(const QString& announced)
{
    const QString own = GetFileVersionText(m_strOwnExecutable);
    if (own.isEmpty()) {
        return kNoOwnVersion;
    }
    return CompareVersions(announced, own) == 1 ? kNewer : kNotNewer;
}

int CAutoUpdater::CompareVersions(const QString& first, const QString& second)
{
    std::array<QString, 4> a;
    std::array<QString, 4> b;
    if (!ParseVersion(first, a)) {
        return -21;
    }
    if (!ParseVersion(second, b)) {
        return -22;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (const int order = CompareNumbers(a[i], b[i]); order != 0) {
            return order;
        }
    }
    return 0;
}

QString CAutoUpdater::GetFileVersionText(const QString& path)
{
    file_version::Parts parts{};
    if (!file_version::Read(path, parts)) {
        return QString();
    }
    const bool lowZero = parts[2] == 0 && parts[3] == 0;
    if (lowZero && parts[0] == 0 && parts[1] == 0) {
        return QString();
    }
    if (lowZero) {
        return QStringLiteral("%1.%2").arg(parts[0]).arg(parts[1]);
    }
    return QStringLiteral("%1.%2.%3.%4").arg(parts[0]).arg(parts[1]).arg(parts[2]).arg(parts[3]);
}
