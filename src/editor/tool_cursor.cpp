#include "editor/tool_cursor.h"

#include "editor/model/tool.h"

#include <array>
#include <cstddef>

int ToolCursorId(int toolNumber, int colour)
{
    // Per tool: blue, red, green, yellow, then black for any other colour index.
    static constexpr std::array<std::array<int, 5>, 3> coloured{{
        {285, 287, 286, 288, 1032}, // pencil
        {279, 281, 280, 282, 278},  // marker pen
        {273, 275, 274, 276, 272},  // small pencil with a rectangle
    }};
    switch (toolNumber) {
    case tool::Pen:
    case tool::Highlighter:
    case tool::Box: {
        const std::size_t column = (colour >= 1 && colour <= 4) ? std::size_t(colour - 1) : 4;
        return coloured[std::size_t(toolNumber)][column];
    }
    case tool::Crop:
        return 1017;
    case tool::StampTested:
        return 238;
    case tool::StampRejected:
        return 1010;
    case tool::StampApproved:
        return 201;
    case tool::Note:
        return 283;
    default:
        return 0;
    }
}
