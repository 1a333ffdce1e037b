#pragma once

#include <QPoint>
#include <QRect>
#include <Qt>
#include <memory>
#include <optional>

class QMouseEvent;
class QWidget;

// How the toolbar is hosted by the editor window: a small window of its own that floats above
// the editor, or a panel drawn inside the editor window over the canvas. A Wayland compositor
// places every top-level window itself and lets no client move one, so there the toolbar is
// drawn inside the editor, the one window the program has on the screen.
enum class ToolbarHosting
{
    Window,
    Overlay,
};

// The hosting this session calls for: inside the editor on Wayland, a window elsewhere.
ToolbarHosting SessionToolbarHosting();

// Where the toolbar stands and how it is dragged, for one way of hosting it. The toolbar
// keeps its look, controls, keys and menus; only its place and its moves differ.
class ToolbarPlacement
{
public:
    virtual ~ToolbarPlacement() = default;

    // The window flags the toolbar is made with.
    static Qt::WindowFlags Flags(ToolbarHosting hosting);
    // The placement of `toolbar`, a child of the editor window; `canvas` is the editor's
    // canvas (may be null).
    static std::unique_ptr<ToolbarPlacement> Make(ToolbarHosting hosting, QWidget& toolbar,
                                                  QWidget* canvas);

    virtual ToolbarHosting Hosting() const = 0;
    // Puts the opening toolbar at `stored` (a place that Position gave before) if its strip
    // `caption` (in the toolbar's own coordinates) can still be reached there; otherwise at
    // `offset` from the editor's top-left corner.
    virtual void Place(std::optional<QPoint> stored, const QRect& caption, QPoint offset) = 0;
    // The toolbar grabbed by its background, moved with the button held, and let go.
    virtual void Grab(const QMouseEvent& event) = 0;
    virtual bool Drag(const QMouseEvent& event) = 0; // false: not being dragged
    virtual void Release() = 0;
    // The place to keep for the next capture.
    virtual QPoint Position() const = 0;
};
