#pragma once

// Mouse input sent straight to a widget, as the window system would deliver it: no window
// manager, pointer position or timing in between.

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

inline void Mouse(QWidget* w, QEvent::Type type, QPointF pos,
                  Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                  : type == QEvent::MouseMove && button == Qt::NoButton
                                      ? Qt::NoButton
                                      : Qt::MouseButtons(button);
    QMouseEvent event(type, pos, w->mapToGlobal(pos),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, modifiers);
    QApplication::sendEvent(w, &event);
}

inline void Press(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton)
{
    Mouse(w, QEvent::MouseButtonPress, p, b);
}
inline void Move(QWidget* w, QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier,
                 Qt::MouseButton b = Qt::LeftButton)
{
    Mouse(w, QEvent::MouseMove, p, b, m);
}
inline void Release(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton)
{
    Mouse(w, QEvent::MouseButtonRelease, p, b);
}

// A left click: press and release at one point.
inline void Click(QWidget* w, QPoint p)
{
    Press(w, p);
    Release(w, p);
}
