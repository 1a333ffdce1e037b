#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>

// An off-screen surface for one rectangle of a target painter: everything is drawn into an
// image first and reaches the target in one copy when the MemDC goes, so the target never
// shows a half-painted state. With `copyIn` the target's current pixels are copied in first
// where the target is an image; a widget target starts transparent and the result is
// composed over what the widget already shows, which comes to the same.
class MemDC
{
public:
    MemDC(QPainter& target, const QRect& rect, bool copyIn = true);
    ~MemDC();
    MemDC(const MemDC&) = delete;
    MemDC& operator=(const MemDC&) = delete;

    // The painter of the surface, in the target's coordinates.
    QPainter& Painter() { return m_painter; }
    QImage& Surface() { return m_image; }
    QPoint Origin() const { return m_rect.topLeft(); }

private:
    QPainter& m_target;
    QRect m_rect;
    bool m_bCopiedIn = false;
    QImage m_image;
    QPainter m_painter;
};
