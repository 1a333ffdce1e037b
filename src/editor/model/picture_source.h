#pragma once

class CPicture;

// Whatever fills a new picture with a capture: the screen capture in normal use, a
// stand-in in tests. The canvas asks it for every new picture.
class IPictureSource
{
public:
    virtual ~IPictureSource() = default;

    // Fills `picture` for capture type 1 (full screen), 2 (application window) or
    // 3 (content window); with cropToWindow the whole desktop is copied and the crop is
    // preset on the chosen window. Leaves the picture without an image when no window
    // qualifies.
    virtual void CaptureScreen(CPicture* picture, int captureType, bool cropToWindow) = 0;
};
