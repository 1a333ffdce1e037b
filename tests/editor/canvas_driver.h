#pragma once

// Drives a canvas the way a user does (mouse, wheel) and compares what reached the screen
// with a fresh rendering of its picture. Shared by the canvas tests at every scale factor.

#include "editor/drawing_wnd.h"
#include "editor/image_picture_source.h"
#include "editor/mouse_driver.h"
#include "editor/note_edit.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

inline QImage Filled(QSize size, QRgb colour = 0xFFFFFFFF)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromRgba(colour));
    return image;
}

inline void Wheel(QWidget* w, int delta, Qt::ScrollPhase phase = Qt::NoScrollPhase)
{
    const QPoint pos(10, 10);
    QWheelEvent event(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, phase, false);
    QApplication::sendEvent(w, &event);
}

// What the canvas put on the screen so far (not a fresh rendering of it).
inline QImage Shown(QWidget& wnd)
{
    QCoreApplication::processEvents(); // pending updates reach the screen, as they would
    const QPoint origin = wnd.mapTo(wnd.window(), QPoint(0, 0));
    return wnd.screen()
        ->grabWindow(wnd.window()->winId(), origin.x(), origin.y(), wnd.width(), wnd.height())
        .toImage();
}

// A canvas of `canvas` size showing a picture of `picture` size.
struct Canvas
{
    Canvas(QSize picture, QSize canvas, QRect crop = QRect())
        : source(Filled(picture), crop), wnd(&source)
    {
        wnd.resize(canvas);
        wnd.show();
        // The first exposure repaints everything; it must be over before a test looks at
        // what its own steps repainted.
        exposed = QTest::qWaitForWindowExposed(&wnd);
        QCoreApplication::processEvents();
        owned = wnd.CapturePicture(3, true);
    }
    CPicture& Picture() { return *owned; }

    CImagePictureSource source;
    CDrawingWnd wnd;
    bool exposed = false;
    std::unique_ptr<CPicture> owned;
};

// The canvas as it reached the screen, against Render of the visible part over the grey
// background.
inline bool MatchesRender(Canvas& c)
{
    // Device pixels: one per image pixel, whatever the scale factor.
    const qreal scale = c.wnd.devicePixelRatio();
    const auto device = [scale](const QRect& r) {
        return QRect(QPoint(int(r.x() * scale), int(r.y() * scale)),
                     QSize(int(r.width() * scale), int(r.height() * scale)));
    };
    // The bars, and the corner square between them, which lies beyond the picture.
    const QRect bars[] = {device(c.wnd.VerticalScrollBar()->geometry().adjusted(0, 0, 0, 15)),
                          device(c.wnd.HorizontalScrollBar()->geometry())};
    // An open note shows its text in the edit, not in the picture.
    const QRect edit = c.wnd.NoteEdit() ? device(c.wnd.NoteEdit()->geometry()) : QRect();
    const QSize size = device(c.wnd.rect()).size();
    QImage expected(size, QImage::Format_ARGB32_Premultiplied);
    expected.fill(QColor(128, 128, 128));
    {
        QPainter g(&expected);
        const QSize view = size.boundedTo(QSize(c.Picture().Width(), c.Picture().Height()));
        g.setClipRect(QRect(QPoint(0, 0), view)); // as into a buffer of the view's size
        c.Picture().Render(g, false, view.width(), view.height(), c.wnd.ScrollX(), c.wnd.ScrollY(),
                           false);
    }
    // Qt 6.4's offscreen screen grabs at most the window's widget size in device pixels:
    // scaled, that is the top-left part of the canvas, which the tests draw in.
    const QImage shown = Shown(c.wnd).convertToFormat(expected.format());
    const QSize grabbed = scale == 1 ? size : c.wnd.size();
    if (shown.size() != grabbed) {
        qWarning("the screen shows %d x %d pixels, not %d x %d", shown.width(), shown.height(),
                 grabbed.width(), grabbed.height());
        return false;
    }
    int worst = 0;
    QRect wrong;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if ((bars[0].contains(x, y) && c.wnd.VerticalScrollBar()->isVisible()) ||
                (bars[1].contains(x, y) && c.wnd.HorizontalScrollBar()->isVisible()) ||
                (edit.contains(x, y) && c.wnd.NoteEdit()->isVisible())) {
                continue;
            }
            const QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
            const int difference =
                std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))});
            if (difference > 2) {
                wrong = wrong.united(QRect(x, y, 1, 1));
            }
            worst = std::max(worst, difference);
        }
    }
    if (worst > 2) {
        qWarning("largest difference %d within (%d, %d) %d x %d", worst, wrong.x(), wrong.y(),
                 wrong.width(), wrong.height());
    }
    return worst <= 2;
}

// The canvas as it reached the screen, against the image (shaded outside a crop) with the
// whole layer rendered afresh laid over it, cut at the crop, and the stroke in progress:
// exactly, pixel for pixel (one device pixel per widget pixel only).
inline bool ShowsItsMarkupsExactly(Canvas& c)
{
    CPicture& picture = c.Picture();
    const QSize size = c.wnd.size();
    const QSize view = size.boundedTo(QSize(picture.Width(), picture.Height()));
    const int sx = c.wnd.ScrollX(), sy = c.wnd.ScrollY();
    QImage layer(picture.Width() + 16, picture.Height() + 16, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter g(&layer);
        g.setRenderHint(QPainter::Antialiasing);
        for (size_t i = 0; i < picture.SettledCount(); ++i) {
            picture.m_markups[i]->Draw(g, 0, 0);
        }
    }
    QImage expected(size, QImage::Format_RGB32);
    expected.fill(QColor(128, 128, 128));
    {
        QPainter g(&expected);
        g.setClipRect(QRect(QPoint(0, 0), view));
        picture.DrawImage(g, view.width(), view.height(), sx, sy);
        if (picture.m_pCropper) {
            picture.m_pCropper->DrawShading(g, sx, sy, view.width(), view.height());
        }
        g.setRenderHint(QPainter::Antialiasing);
        picture.ClipToCrop(g, sx, sy);
        g.drawImage(QPoint(0, 0), layer, QRect(sx, sy, view.width(), view.height()));
        picture.DrawMarkups(g, sx, sy, picture.SettledCount(), picture.m_markups.size());
    }
    const QImage shown = Shown(c.wnd).convertToFormat(QImage::Format_RGB32);
    const QRect bars[] = {c.wnd.VerticalScrollBar()->geometry().adjusted(0, 0, 0, 15),
                          c.wnd.HorizontalScrollBar()->geometry()};
    QRect wrong;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            if ((bars[0].contains(x, y) && c.wnd.VerticalScrollBar()->isVisible()) ||
                (bars[1].contains(x, y) && c.wnd.HorizontalScrollBar()->isVisible())) {
                continue;
            }
            if (shown.pixel(x, y) != expected.pixel(x, y)) {
                wrong = wrong.united(QRect(x, y, 1, 1));
            }
        }
    }
    if (!wrong.isEmpty()) {
        qWarning("the screen differs within (%d, %d) %d x %d", wrong.x(), wrong.y(), wrong.width(),
                 wrong.height());
    }
    return wrong.isEmpty();
}
