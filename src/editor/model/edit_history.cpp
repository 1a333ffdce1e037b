/*
 * Decides whether two crop states crop the same, whichever way each was dragged.
 */
#include "editor/model/edit_history.h"

#include <algorithm>
#include <utility>

bool CropState::SameCrop(const CropState& other) const
{
    if (active != other.active) {
        return false;
    }
    if (!active) {
        return true; // the corners of an inactive crop mean nothing
    }
    // Corners (9, 2) and (3, 8) become (3, 2) and (9, 8), as do (3, 8) and (9, 2).
    const auto normal = [](const CropState& s) {
        return std::make_pair(
            QPoint(std::min(s.start.x(), s.end.x()), std::min(s.start.y(), s.end.y())),
            QPoint(std::max(s.start.x(), s.end.x()), std::max(s.start.y(), s.end.y())));
    };
    return normal(*this) == normal(other);
}
