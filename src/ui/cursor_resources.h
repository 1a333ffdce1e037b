#pragma once

#include <QCursor>
#include <QPoint>
#include <span>

// Cursor images (32 x 32, ":/cursor/<id>.png") and their hot spots, in one table.
namespace cursor_resources {

struct CursorResource
{
    int id;
    QPoint hotSpot;
};

std::span<const CursorResource> All();

// The cursor of that id with its hot spot; the arrow cursor when the id is unknown or its
// image is missing.
QCursor Load(int id);

} // namespace cursor_resources
