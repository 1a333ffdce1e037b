/*
 * Turns the session kind into a hosting, and a hosting into the toolbar's window flags and its
 * placement object, which must both be made for the same hosting.
 */
#include "editor/toolbar_placement.h"

#include "editor/overlay_toolbar_placement.h"
#include "editor/window_toolbar_placement.h"
#include "platform/display/session_kind.h"

ToolbarHosting SessionToolbarHosting()
{
    return session_kind::IsWayland() ? ToolbarHosting::Overlay : ToolbarHosting::Window;
}

Qt::WindowFlags ToolbarPlacement::Flags(ToolbarHosting hosting)
{
    // Qt::Widget sets no window bits, so the toolbar stays a child inside its parent; Qt::Tool
    // makes it a top-level window.
    return hosting == ToolbarHosting::Overlay ? Qt::WindowFlags(Qt::Widget)
                                              : Qt::Tool | Qt::FramelessWindowHint;
}

std::unique_ptr<ToolbarPlacement> ToolbarPlacement::Make(ToolbarHosting hosting, QWidget& toolbar,
                                                         QWidget* canvas)
{
    if (hosting == ToolbarHosting::Overlay) {
        return std::make_unique<OverlayToolbarPlacement>(toolbar, canvas);
    }
    return std::make_unique<WindowToolbarPlacement>(toolbar);
}
