#pragma once

#include "editor/toolbar_placement.h"

// The toolbar as a window of its own above the editor, in screen coordinates: it opens where it
// was left if its caption is on a screen, and the window manager moves it when it is dragged.
class WindowToolbarPlacement : public ToolbarPlacement
{
public:
    explicit WindowToolbarPlacement(QWidget& toolbar) : m_toolbar(toolbar) {}

    ToolbarHosting Hosting() const override { return ToolbarHosting::Window; }
    void Place(std::optional<QPoint> stored, const QRect& caption, QPoint offset) override;
    void Grab(const QMouseEvent& event) override;
    bool Drag(const QMouseEvent& event) override;
    void Release() override { m_bDragging = false; }
    QPoint Position() const override;

private:
    QWidget& m_toolbar;
    bool m_bDragging = false; // moved by hand where the window manager cannot move it
    QPoint m_ptDrag;
};
