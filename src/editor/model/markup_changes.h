#pragma once

#include <QRect>
#include <QRegion>
#include <cstddef>
#include <deque>
#include <vector>

// What happened to a picture's drawn markups, in order, so that a rendering which keeps
// markups drawn (the canvas's layer) renders again only the areas that changed. New
// markups are not changes: they are drawn on top of what is there.
class CMarkupChanges
{
public:
    struct Change
    {
        unsigned long long revision;
        QRect area;             // image coordinates: the bounds of what the change may alter
        QRegion pixels;         // within them, every pixel it may alter
        std::ptrdiff_t removed; // index the markup had in the list when it was removed, or -1
    };

    unsigned long long Revision() const { return m_nRevision; }
    // A markup changed in place within `area` (a note's text or size).
    void Changed(const QRect& area);
    // The markup at `index` went; it lay within `area`, on `pixels`.
    void Removed(std::size_t index, const QRect& area, const QRegion& pixels);
    // Anything may have changed: renderings start afresh.
    void Everything();
    // The changes after `revision`, oldest first; false when they are no longer known
    // (Everything, or so many changes since that the oldest were forgotten).
    bool Since(unsigned long long revision, std::vector<Change>& changes) const;

private:
    void Add(const QRect& area, const QRegion& pixels, std::ptrdiff_t removed);

    unsigned long long m_nRevision = 0;
    unsigned long long m_nKnownFrom = 0; // every change after this revision is in the log
    std::deque<Change> m_log;
};
