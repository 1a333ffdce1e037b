/*
 * Paints lists of panels through an off-screen image and keeps a copy of each panel's pixels.
 * PaintStyle walks the panels in order: one without a copy goes to DrawPanel, which clips to the
 * panel's shape, draws its layers and stores the result, while one with a copy is copied back. The
 * copy includes whatever lay beneath the panel, so a changed background, layer or image shows only
 * after Uncache. Layers refer to images by index into their own panel.
 */
#include "ui/style.h"

#include "ui/gresource.h"
#include "ui/mem_dc.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

int Channel(double value)
{
    // Adding 0.5 rounds to the nearest step, as the cast cuts off the fraction. The clamp is
    // needed because brightening can pass 1: white gives 1.1, about 281, held at 255.
    return std::clamp(static_cast<int>(value * 255.0 + 0.5), 0, 255);
}

// The panel's shape from its outer frame, in the panel's own coordinates.
QPainterPath PanelShape(const PaintPanel& panel)
{
    QPainterPath path;
    const QRectF rect(panel.m_rect);
    switch (panel.m_outer.shape) {
    case Border::kRectangle:
        path.addRect(rect);
        break;
    case Border::kEllipse:
        path.addEllipse(rect);
        break;
    default: {
        // A panel narrower than two radii gets rounded ends of the panel's own height.
        const double radius =
            std::min<double>(panel.m_outer.radius, std::min(rect.width(), rect.height()) / 2.0);
        path.addRoundedRect(rect, radius, radius);
        break;
    }
    }
    return path;
}

void DrawImageLayer(QPainter& g, const PaintPanel& panel, const ImageSpec& picture)
{
    GResource resource;
    if (!resource.Load(picture.resourceId, picture.resourceType)) {
        return; // a missing image draws nothing
    }
    QImage image = *resource.m_pBitmap;
    if (picture.effect != ImageSpec::kNone) {
        image = ApplyImageEffect(image, picture.effect);
        if (image.isNull()) {
            return;
        }
    }
    // Insets move only the left and top edges: a 10 pixel wide image with insetX 3 keeps its right
    // 7 columns. Insets as large as the image leave nothing to draw.
    QRect source = image.rect().adjusted(picture.insetX, picture.insetY, 0, 0);
    if (source.isEmpty()) {
        return;
    }
    // An image never grows: it is drawn at most at the panel's size.
    const QRect target(panel.m_rect.topLeft() + QPoint(picture.offsetX, picture.offsetY),
                       QSize(std::min(panel.m_rect.width(), source.width()),
                             std::min(panel.m_rect.height(), source.height())));
    // Cutting takes a source as large as the target, so pixels are drawn one to one. Otherwise the
    // whole source is squeezed in, each axis on its own: 40 by 20 in a 20 by 20 panel becomes 20
    // by 20.
    if (picture.mode == ImageSpec::kCut) {
        source.setSize(target.size());
    }
    g.setRenderHint(QPainter::SmoothPixmapTransform);
    g.drawImage(target, image, source);
}

} // namespace

QImage ApplyImageEffect(const QImage& image, int effect)
{
    if (effect == ImageSpec::kNone) {
        return image;
    }
    if (effect != ImageSpec::kBrighter && effect != ImageSpec::kGrey) {
        return QImage();
    }
    // Colour matrices work on straight (not premultiplied) colour.
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        // scanLine first gives the result pixels of its own, so the caller's image stays unchanged
        // even when it already had this format.
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const QRgb p = line[x];
            const double r = qRed(p) / 255.0;
            const double g = qGreen(p) / 255.0;
            const double b = qBlue(p) / 255.0;
            if (effect == ImageSpec::kBrighter) {
                // A channel of 100 becomes 118 and black becomes 13; alpha is kept.
                line[x] = qRgba(Channel(r * 1.05 + 0.05), Channel(g * 1.05 + 0.05),
                                Channel(b * 1.05 + 0.05), qAlpha(p));
            } else {
                const int grey = Channel(0.3 * r + 0.59 * g + 0.11 * b);
                line[x] = qRgba(grey, grey, grey, qAlpha(p));
            }
        }
    }
    return result;
}

void PaintPanel::AddImage(int resourceId, int effect, int offsetX, int offsetY)
{
    ImageSpec picture;
    picture.resourceId = resourceId;
    picture.effect = effect;
    picture.offsetX = offsetX;
    picture.offsetY = offsetY;
    m_images.push_back(picture);
    PaintLayer layer;
    layer.type = PaintLayer::kImage;
    // An index stays right when the vector grows or the panel is copied into a style.
    layer.image = static_cast<int>(m_images.size()) - 1;
    m_layers.push_back(layer);
}

void PaintPanel::AddBlankLayer()
{
    m_layers.push_back(PaintLayer{});
}

int Style::AddPanel(const PaintPanel& panel)
{
    m_panels.push_back(panel);
    return static_cast<int>(m_panels.size()) - 1;
}

void Style::Uncache()
{
    for (PaintPanel& panel : m_panels) {
        panel.m_bCached = false;
        panel.m_cache = QImage();
    }
}

void Style::PaintStyle(QPainter& target, const QRect& rect)
{
    MemDC memory(target, rect);
    QPainter& g = memory.Painter();
    g.setRenderHint(QPainter::Antialiasing);
    g.setRenderHint(QPainter::TextAntialiasing);
    for (PaintPanel& panel : m_panels) {
        if (panel.m_bCached) {
            g.save();
            // Source replaces pixels instead of blending, because the copy already holds the
            // background; blending would lay translucent parts on twice.
            g.setCompositionMode(QPainter::CompositionMode_Source);
            g.drawImage(panel.m_rect.topLeft(), panel.m_cache);
            g.restore();
        } else {
            DrawPanel(g, memory.Surface(), memory.Origin(), panel);
        }
    }
}

void Style::DrawPanel(QPainter& g, QImage& surface, const QPoint& origin, PaintPanel& panel)
{
    g.save();
    g.setClipPath(PanelShape(panel));
    for (const PaintLayer& layer : panel.m_layers) {
        const QRect area = layer.rect.isEmpty() ? panel.m_rect : layer.rect;
        if (layer.type == PaintLayer::kSolid) {
            if (qAlpha(layer.colour) != 0) {
                g.fillRect(area, QColor::fromRgba(layer.colour));
            }
        } else if (layer.type == PaintLayer::kImage && layer.image >= 0 &&
                   layer.image < static_cast<int>(panel.m_images.size())) {
            DrawImageLayer(g, panel, panel.m_images[static_cast<size_t>(layer.image)]);
        }
    }
    g.restore();
    // Whatever lies under the panel now, the panel's layers included, is what later
    // paintings copy back.
    const QRect onSurface = panel.m_rect.translated(-origin);
    // The surface begins at origin, so a panel at (10, 10) with origin (10, 10) is read from (0,
    // 0). A new QImage has undefined pixels, hence the fill before the copy.
    panel.m_cache = QImage(panel.m_rect.size(), QImage::Format_ARGB32_Premultiplied);
    panel.m_cache.fill(Qt::transparent);
    {
        QPainter copy(&panel.m_cache);
        copy.setCompositionMode(QPainter::CompositionMode_Source);
        copy.drawImage(QPoint(0, 0), surface, onSurface);
    }
    panel.m_bCached = true;
}
