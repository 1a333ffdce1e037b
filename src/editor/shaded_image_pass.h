#pragma once

#include <QPoint>
#include <QRect>
#include <QRgb>

class CCropper;
class QImage;
class QPainter;

// The first frame of a capture is the whole screen: drawing the image and then blending the
// crop shading over it walks the back buffer twice. Where the painter writes straight into
// an image of 32-bit pixels, this pass copies what lies inside the crop and writes the
// shaded pixel outside it in one walk, exactly as the painter would compose them.
namespace shaded_image_pass {

// Paints `area` (canvas pixels) of `image` scrolled by `scroll`, shaded outside the crop of
// `cropper` (null or inactive: no shading), straight into the painter's image. Without
// shading a premultiplied `layer` over the image's pixels (the same scroll) may be laid
// over it in the same walk, as the painter would draw it over the image. False where that
// cannot be done (another paint device, pixel format or transform, an area beyond the
// image or the layer, or a layer with shading), and then nothing was painted.
bool Paint(QPainter& painter, const QImage& image, const CCropper* cropper, QPoint scroll,
           const QRect& area, const QImage* layer = nullptr);

// `count` pixels of the premultiplied `layer` laid over `under` into `target`, exactly as
// the painter's source-over composes them.
void BlendSpan(const QRgb* layer, const QRgb* under, QRgb* target, int count);

} // namespace shaded_image_pass
