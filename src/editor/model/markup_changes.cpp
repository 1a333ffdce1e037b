/*
 * Logs markup changes under rising revision numbers, so a rendering can pass the revision it last
 * drew to Since and get just what followed, or false when it must start afresh.
 */
#include "editor/model/markup_changes.h"

#include <algorithm>

namespace {

// A rendering that far behind renders afresh anyway; the log stays small.
constexpr std::size_t kKept = 1024;

} // namespace

void CMarkupChanges::Changed(const QRect& area)
{
    Add(area, QRegion(area), -1);
}

void CMarkupChanges::Removed(std::size_t index, const QRect& area, const QRegion& pixels)
{
    Add(area, pixels, static_cast<std::ptrdiff_t>(index));
}

void CMarkupChanges::Everything()
{
    ++m_nRevision;
    m_nKnownFrom = m_nRevision;
    m_log.clear();
}

void CMarkupChanges::Add(const QRect& area, const QRegion& pixels, std::ptrdiff_t removed)
{
    ++m_nRevision;
    m_log.push_back(Change{m_nRevision, area, pixels, removed});
    if (m_log.size() > kKept) {
        // Dropping change 5 still serves a rendering at revision 5, which has it drawn, but not
        // one at 4.
        m_nKnownFrom = m_log.front().revision;
        m_log.pop_front();
    }
}

bool CMarkupChanges::Since(unsigned long long revision, std::vector<Change>& changes) const
{
    changes.clear();
    if (revision < m_nKnownFrom || revision > m_nRevision) {
        return false;
    }
    // Walks back from the newest, so the cost follows the changes missed, not the log's length.
    for (auto it = m_log.rbegin(); it != m_log.rend() && it->revision > revision; ++it) {
        changes.push_back(*it);
    }
    std::reverse(changes.begin(), changes.end());
    return true;
}
