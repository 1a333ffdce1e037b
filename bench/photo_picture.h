#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// A desktop whose wallpaper is a landscape photograph: a sky with clouds, two ranges of
// hills and a meadow, every surface textured at several scales down to single pixels and
// carrying a little sensor noise, the way a camera's picture looks once it has been scaled
// to the screen. Over it a panel and two windows, as on a working desktop. Generated, so
// it is the same on every machine and run.
namespace photo_picture_detail {

inline std::uint32_t Hash(int x, int y, int seed)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^
                      static_cast<std::uint32_t>(y) * 0xd8163841u ^
                      static_cast<std::uint32_t>(seed) * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Smoothly interpolated lattice noise in [0, 1].
inline float ValueNoise(float x, float y, int seed)
{
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0);
    const float fy = y - static_cast<float>(y0);
    const float sx = fx * fx * (3 - 2 * fx);
    const float sy = fy * fy * (3 - 2 * fy);
    const auto at = [&](int dx, int dy) {
        return static_cast<float>(Hash(x0 + dx, y0 + dy, seed) >> 8) / 16777216.0f;
    };
    const float top = at(0, 0) + (at(1, 0) - at(0, 0)) * sx;
    const float bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * sx;
    return top + (bottom - top) * sy;
}

// Octaves of noise from `scale` pixels down to `finest` pixels, in about [0, 1].
inline float Fractal(float x, float y, float scale, float finest, int seed)
{
    float sum = 0;
    float weight = 0;
    float amplitude = 1;
    for (float s = scale; s >= finest; s /= 2) {
        sum += amplitude * ValueNoise(x / s, y / s, seed++);
        weight += amplitude;
        amplitude *= 0.55f;
    }
    return sum / weight;
}

inline QRgb Mix(QRgb a, QRgb b, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    const auto channel = [t](int ca, int cb) {
        return static_cast<int>(static_cast<float>(ca) + (static_cast<float>(cb - ca)) * t);
    };
    return qRgb(channel(qRed(a), qRed(b)), channel(qGreen(a), qGreen(b)),
                channel(qBlue(a), qBlue(b)));
}

inline QRgb Shade(QRgb c, float factor, int noise)
{
    const auto channel = [&](int v) {
        return std::clamp(static_cast<int>(static_cast<float>(v) * factor) + noise, 0, 255);
    };
    return qRgb(channel(qRed(c)), channel(qGreen(c)), channel(qBlue(c)));
}

} // namespace photo_picture_detail

inline QImage PhotoPicture(int width, int height, bool windows = true)
{
    using namespace photo_picture_detail;
    QImage image(width, height, QImage::Format_RGB32);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float unit = w / 3840.0f; // the texture's scales follow the screen's size
    // The skyline of the far and the near hills, and where the meadow starts.
    std::vector<float> far(static_cast<std::size_t>(width));
    std::vector<float> near(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        const float fx = static_cast<float>(x);
        far[static_cast<std::size_t>(x)] =
            h * (0.42f - 0.12f * Fractal(fx, 0, 900 * unit, 8 * unit, 1));
        near[static_cast<std::size_t>(x)] =
            h * (0.62f - 0.14f * Fractal(fx, 0, 600 * unit, 4 * unit, 7));
    }
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const float fy = static_cast<float>(y);
        for (int x = 0; x < width; ++x) {
            const float fx = static_cast<float>(x);
            const float farY = far[static_cast<std::size_t>(x)];
            const float nearY = near[static_cast<std::size_t>(x)];
            QRgb c;
            if (fy < farY) {
                const QRgb sky = Mix(qRgb(60, 110, 190), qRgb(200, 215, 230), fy / farY);
                const float cloud = Fractal(fx, fy * 2.5f, 700 * unit, 6 * unit, 20);
                c = Mix(sky, qRgb(245, 245, 248), (cloud - 0.5f) * 3.0f);
            } else if (fy < nearY) {
                const float t = Fractal(fx, fy, 260 * unit, 2 * unit, 40);
                const QRgb rock = Mix(qRgb(95, 105, 125), qRgb(150, 150, 160), t);
                c = Mix(rock, qRgb(170, 180, 200), (nearY - fy) / (nearY - farY) * 0.4f);
            } else {
                const float t = Fractal(fx, fy, 180 * unit, 1.5f * unit, 60);
                const float grass = Fractal(fx * 3, fy, 24 * unit, 1, 80);
                const QRgb meadow = Mix(qRgb(50, 95, 30), qRgb(140, 160, 60), t);
                c = Mix(meadow, qRgb(30, 60, 20), (grass - 0.4f) * 1.5f);
                c = Shade(c, 0.8f + 0.35f * (fy - nearY) / (h - nearY), 0);
            }
            // Sensor noise, smoothed by the camera and the scaling: a level either way.
            const int noise =
                static_cast<int>(std::lround(3.0f * (ValueNoise(fx / 1.6f, fy / 1.6f, 99) - 0.5f)));
            row[x] = Shade(c, 1.0f, noise);
        }
    }
    if (!windows) {
        return image;
    }
    // A panel along the top and two windows: a terminal and a document.
    QPainter painter(&image);
    painter.fillRect(QRectF(0, 0, w, 28 * unit), QColor(40, 40, 44));
    const QRectF terminal(w * 0.06, h * 0.12, w * 0.30, h * 0.34);
    painter.fillRect(terminal, QColor(24, 26, 30));
    painter.setPen(QColor(200, 220, 200));
    QRandomGenerator random(7);
    for (int line = 0; line < static_cast<int>(terminal.height() / 18); ++line) {
        painter.drawText(QPointF(terminal.x() + 8, terminal.y() + 18 * (line + 1)),
                         QStringLiteral("$ make -j16 capture_%1 && ./run --frame %2")
                             .arg(line)
                             .arg(random.bounded(10000)));
    }
    const QRectF document(w * 0.58, h * 0.52, w * 0.34, h * 0.40);
    painter.fillRect(document, QColor(250, 250, 250));
    painter.setPen(Qt::black);
    for (int line = 0; line < static_cast<int>(document.height() / 18); ++line) {
        painter.drawText(
            QPointF(document.x() + 12, document.y() + 18 * (line + 1)),
            QStringLiteral("Paragraph %1: the quick brown fox jumps over the lazy dog.").arg(line));
    }
    return image;
}
