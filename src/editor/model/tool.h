#pragma once

// Tool numbers, shared by the picture, the canvas, the toolbar and the stored settings.
namespace tool {

enum : int
{
    Pen = 0,
    Highlighter = 1,
    Box = 2,
    Crop = 3,
    StampTested = 4,
    StampRejected = 5,
    StampApproved = 6,
    Note = 7,
};

} // namespace tool
