#include "editor/toolbar_placement.h"

#include "editor/overlay_toolbar_placement.h"
#include "editor/window_toolbar_placement.h"

#include <QGuiApplication>

ToolbarHosting SessionToolbarHosting()
{
    // Qt's Wayland plugins are all named "wayland" or "wayland-<client buffer>".
    const bool wayland =
        qGuiApp && QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    return wayland ? ToolbarHosting::Overlay : ToolbarHosting::Window;
}

Qt::WindowFlags ToolbarPlacement::Flags(ToolbarHosting hosting)
{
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
