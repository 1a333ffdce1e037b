#pragma once

#include <QRect>
#include <QString>
#include <optional>

namespace screen {

// The focused window as sway's IPC describes it. A Wayland client cannot learn where other
// windows are; sway tells anyone on its socket ($SWAYSOCK).
struct SwayWindow
{
    quint32 id = 0; // sway's container id
    QRect frame;    // with border and title bar, in layout coordinates
    QRect client;   // the window's own surface, in layout coordinates
    qint64 processId = 0;
};

// The focused, visible application window of the sway on $SWAYSOCK, with rectangles
// relative to the top-left corner of the output layout (where a screenshot of the whole
// layout begins); nothing when there is no sway, no focused window, or no answer within a
// second.
std::optional<SwayWindow> FocusedSwayWindow();

// The same, from the JSON of sway's get_tree reply (separate for the tests).
std::optional<SwayWindow> FocusedWindowInTree(const QByteArray& treeJson);

} // namespace screen
