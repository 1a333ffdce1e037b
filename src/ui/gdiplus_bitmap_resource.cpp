/*
 * Loads PNG resources by number, taking over the image a temporary GResource has decoded.
 */
#include "ui/gdiplus_bitmap_resource.h"

#include "ui/gresource.h"

bool CGdiPlusBitmapResource::Load(int id)
{
    Empty();
    GResource resource;
    if (!resource.Load(id, QStringLiteral("PNG"))) {
        return false;
    }
    m_pBitmap = std::move(resource.m_pBitmap);
    return true;
}
