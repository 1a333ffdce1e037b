#pragma once

#include "editor/model/picture.h"

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>

// Pictures and rendered images for pixel tests.
namespace fixture {

// A picture of one colour with an inactive cropper, as a capture leaves it.
inline std::unique_ptr<CPicture> MakePicture(int w, int h, QRgb colour = 0xFFFFFFFF,
                                             QImage::Format format = QImage::Format_RGB32)
{
    auto picture = std::make_unique<CPicture>();
    picture->m_pBitmap = std::make_unique<QImage>(w, h, format);
    picture->m_pBitmap->fill(QColor::fromRgba(colour));
    picture->m_rcImage = QRect(0, 0, w, h);
    picture->m_pCropper = std::make_unique<CCropper>();
    return picture;
}

inline void SetCrop(CPicture& picture, QPoint start, QPoint end)
{
    picture.m_pCropper->m_ptStart = start;
    picture.m_pCropper->m_ptEnd = end;
    picture.m_pCropper->m_bActive = true;
}

// The picture as the canvas shows it (or as the output has it), whole.
inline QImage RenderWhole(CPicture& picture, bool forOutput = false)
{
    QImage image(picture.Width(), picture.Height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter g(&image);
    picture.Render(g, forOutput, picture.Width(), picture.Height(), 0, 0, false);
    return image;
}

inline bool Near(QRgb a, QRgb b, int tolerance = 2)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance &&
           std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

// A translucent colour laid over an opaque one.
inline QRgb Over(QRgb top, QRgb bottom)
{
    const int a = qAlpha(top);
    auto mix = [a](int t, int b) { return (t * a + b * (255 - a) + 127) / 255; };
    return qRgb(mix(qRed(top), qRed(bottom)), mix(qGreen(top), qGreen(bottom)),
                mix(qBlue(top), qBlue(bottom)));
}

// The bounding box of the pixels in which two images of one size differ.
inline QRect ChangedArea(const QImage& a, const QImage& b)
{
    QRect area;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                area = area.united(QRect(x, y, 1, 1));
            }
        }
    }
    return area;
}

} // namespace fixture
