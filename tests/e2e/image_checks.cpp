/*
 * Measures how far pictures differ, pixel by pixel, for screenshot checks. One per-channel
 * distance underlies the share functions and Compare, so a tolerance means the same in each. The
 * share functions clip their area to the images, while Compare walks the whole actual picture and
 * counts points outside the expected one as different.
 */
#include "e2e/image_checks.h"

#include <algorithm>
#include <cstdlib>

namespace image_checks {

int ChannelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

double ChangedShare(const QImage& before, const QImage& after, const QRect& area, int tolerance)
{
    // Clipping keeps pixel() in range, and the clipped area is also the divisor, so parts outside
    // the images do not dilute the share.
    const QRect inside = area & before.rect() & after.rect();
    if (inside.isEmpty()) {
        return 0;
    }
    long changed = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (ChannelDifference(before.pixel(x, y), after.pixel(x, y)) > tolerance) {
                ++changed;
            }
        }
    }
    return double(changed) / (double(inside.width()) * inside.height());
}

double ShareOfColour(const QImage& image, const QRect& area, QRgb colour, int tolerance)
{
    const QRect inside = area & image.rect();
    if (inside.isEmpty()) {
        return 0;
    }
    long matching = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (ChannelDifference(image.pixel(x, y), colour) <= tolerance) {
                ++matching;
            }
        }
    }
    return double(matching) / (double(inside.width()) * inside.height());
}

Mismatch Compare(const QImage& expected, const QPoint& origin, const QImage& actual,
                 const QList<QRect>& skip, int tolerance)
{
    Mismatch result;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const QPoint at(x, y);
            if (std::any_of(skip.begin(), skip.end(),
                            [&](const QRect& r) { return r.contains(at); })) {
                continue;
            }
            const QPoint there = origin + at;
            // A point outside the expected picture gets the largest difference, so it counts as a
            // mismatch at any tolerance below 255.
            const int difference = expected.rect().contains(there)
                                       ? ChannelDifference(expected.pixel(there), actual.pixel(at))
                                       : 255;
            if (difference > tolerance) {
                if (result.pixels == 0) {
                    result.firstAt = at;
                }
                ++result.pixels;
            }
            // Differences within the tolerance count here too, so worst can be above 0 while
            // pixels is 0.
            result.worst = std::max(result.worst, difference);
        }
    }
    return result;
}

QRect LogoRect(const QSize& size)
{
    constexpr unsigned logoWidth = 292;
    constexpr unsigned logoHeight = 42;
    const unsigned w5 = unsigned(size.width()) / 5;
    const unsigned h5 = unsigned(size.height()) / 5;
    if (h5 == 0) {
        return {};
    }
    unsigned width = w5;
    unsigned height = logoHeight * w5 / logoWidth;
    // Whole-number division makes the logo's ratio 6. For 1920 x 1080, 384 / 216 gives 1, so the
    // width leads: 384 x 55. For 3000 x 200, 600 / 40 gives 15, so the height leads: 278 x 40.
    if (w5 / h5 > logoWidth / logoHeight) {
        height = h5;
        width = logoWidth * h5 / logoHeight;
    }
    const int x = std::max(0, size.width() - 10 - int(width));
    const int y = std::max(0, size.height() - 10 - int(height));
    return QRect(x, y, int(width), int(height));
}

} // namespace image_checks
