#pragma once

#include "ui/gdiplus_bitmap.h"

// An image of resource type "PNG" from the program's own resources.
class CGdiPlusBitmapResource : public CGdiPlusBitmap
{
public:
    ~CGdiPlusBitmapResource() override { Empty(); }

    // Releases what was loaded before, then loads PNG resource `id`. A missing, empty or
    // undecodable resource leaves the holder empty and returns false.
    bool Load(int id);
};
