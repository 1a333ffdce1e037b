#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>

// Pixel comparisons of screenshots and stored pictures. Differences are per colour
// channel, in levels of 0..255; alpha is ignored (the screen has none).
namespace image_checks {

int ChannelDifference(QRgb a, QRgb b);

// The share of pixels of `area` (in both images' coordinates) that differ by more than
// `tolerance` levels.
double ChangedShare(const QImage& before, const QImage& after, const QRect& area,
                    int tolerance = 6);

// The share of pixels of `area` within `tolerance` levels of `colour`.
double ShareOfColour(const QImage& image, const QRect& area, QRgb colour, int tolerance = 12);

struct Mismatch
{
    int pixels = 0; // pixels beyond the tolerance
    int worst = 0;  // the largest difference found
    QPoint firstAt; // the first such pixel, in `actual`'s coordinates
};

// Compares `actual` with the part of `expected` that starts at `origin`, pixel by pixel,
// leaving out the rectangles of `skip` (in `actual`'s coordinates).
Mismatch Compare(const QImage& expected, const QPoint& origin, const QImage& actual,
                 const QList<QRect>& skip, int tolerance);

// Where the product logo lands in a flattened picture of `size`: a fifth of it, 10 pixels
// in from the bottom-right corner, keeping the 292 x 42 logo's proportions.
QRect LogoRect(const QSize& size);

} // namespace image_checks
