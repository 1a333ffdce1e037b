#include "ui/cursor_resources.h"

#include "ui/gresource.h"

#include <QPixmap>
#include <array>

namespace cursor_resources {

std::span<const CursorResource> All()
{
    static constexpr std::array<CursorResource, 21> all{{
        // pencil: blue, red, green, yellow, black
        {285, {1, 30}},
        {287, {1, 30}},
        {286, {1, 30}},
        {288, {1, 30}},
        {1032, {1, 30}},
        // marker pen: blue, red, green, yellow, black
        {279, {1, 30}},
        {281, {1, 30}},
        {280, {1, 30}},
        {282, {1, 30}},
        {278, {1, 30}},
        // small pencil with a rectangle: blue, red, green, yellow, black
        {273, {21, 21}},
        {275, {21, 21}},
        {274, {21, 21}},
        {276, {21, 21}},
        {272, {21, 21}},
        {1017, {4, 5}},   // crop: cross, scissors, dotted rectangle
        {238, {16, 16}},  // stamp "Tested"
        {1010, {16, 15}}, // stamp "Rejected"
        {201, {15, 16}},  // stamp "Approved"
        {283, {0, 0}},    // arrow with a small yellow note
        {255, {8, 3}},    // grabbing hand (panning)
    }};
    return all;
}

QCursor Load(int id)
{
    for (const CursorResource& c : All()) {
        if (c.id != id) {
            continue;
        }
        GResource image;
        if (!image.Load(id, QStringLiteral("CURSOR"))) {
            break;
        }
        return QCursor(QPixmap::fromImage(*image.m_pBitmap), c.hotSpot.x(), c.hotSpot.y());
    }
    return QCursor(Qt::ArrowCursor);
}

} // namespace cursor_resources
