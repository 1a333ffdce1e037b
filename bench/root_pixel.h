#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

// One pixel of the root window as the X server has it now (RGB, no alpha): what the
// latency benchmarks watch to see a frame arrive.
inline uint32_t RootPixel(xcb_connection_t* c, xcb_window_t root, int x, int y)
{
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(x), int16_t(y), 1, 1, ~0u),
        nullptr);
    uint32_t value = 0;
    if (r) {
        std::memcpy(&value, xcb_get_image_data(r), 4);
        std::free(r);
    }
    return value & 0xffffff;
}
