#pragma once

#include "ui/gdiplus_bitmap.h"

#include <QString>

// An image from the program's own resources, of a type chosen by the caller. Resources of
// type T and name N live at ":/<t>/<N>.png" (the type in lower case): PNG 135 is
// ":/png/135.png", cursor 285 is ":/cursor/285.png".
class GResource : public CGdiPlusBitmap
{
public:
    ~GResource() override { Empty(); }

    // Releases what was loaded before, then loads the resource. A missing, empty or
    // undecodable resource leaves the holder empty and returns false.
    bool Load(const QString& name, const QString& type);
    bool Load(int id, const QString& type) { return Load(QString::number(id), type); }

    // Resource path of a name and type.
    static QString PathOf(const QString& name, const QString& type);
};
