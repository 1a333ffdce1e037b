#pragma once

#include "editor/model/base_markup.h"

#include <QPoint>
#include <cstddef>
#include <memory>

// The crop as an edit left it. Two states that crop the same (both uncropped, or the same
// rectangle dragged either way round) look the same.
struct CropState
{
    QPoint start;
    QPoint end;
    bool active = false;

    bool SameCrop(const CropState& other) const;
};

// A crop the user made, for Undo: the crop before and after it, and how many markups the
// picture had then. Markups drawn after the crop are taken back before it.
struct CropEdit
{
    std::size_t markups = 0;
    CropState before;
    CropState after;
};

// One edit that Undo took back, for Redo: the markup itself (drawn again as it was when it
// went, text and size and place), or else, without a markup, a crop.
struct RedoStep
{
    std::unique_ptr<CBaseMarkUp> markup;
    CropEdit crop;
};
