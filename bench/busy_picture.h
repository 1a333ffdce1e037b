#pragma once

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

// A busy desktop: a gradient, 40 overlapping "windows" full of text, and a photo-like
// corner of noise (a sixteenth of the screen), so nothing about a copy or an encoding is
// flat.
inline QImage BusyPicture(int width, int height, bool noise = true)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(30, 60, 120));
    gradient.setColorAt(1, QColor(200, 120, 40));
    painter.fillRect(image.rect(), gradient);
    QRandomGenerator random(42);
    for (int i = 0; i < 40; ++i) {
        const QRect window(random.bounded(width), random.bounded(height), 200 + random.bounded(900),
                           150 + random.bounded(700));
        painter.fillRect(window, QColor::fromRgb(random.generate() | 0xff000000u));
        painter.setPen(Qt::black);
        for (int line = 0; line < window.height() / 16; ++line) {
            painter.drawText(window.x() + 8, window.y() + 16 * (line + 1),
                             QStringLiteral("int capture = %1; // the quick brown fox").arg(line));
        }
    }
    painter.end();
    // A photo-like corner of noise.
    for (int y = 0; y < (noise ? height / 4 : 0); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width / 4; ++x) {
            row[x] = random.generate() | 0xff000000u;
        }
    }
    return image;
}
