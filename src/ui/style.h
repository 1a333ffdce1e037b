#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QtGlobal>
#include <vector>

class QPainter;

// A frame around a panel. Only the shape of the outer frame is used (it clips the panel's
// layers); frames with a width are part of the description but nothing draws them, because
// no look of the program has one.
struct Border
{
    enum Shape : int
    {
        kRectangle = 1,
        kEllipse = 3,
        kRounded = 2, // any value other than the two above
    };

    QRgb colour1 = 0xFF000000;
    QRgb colour2 = 0xFF000000;
    int width = 0;
    int radius = 0;
    int shape = kRectangle;
};

// An image that an image layer draws.
struct ImageSpec
{
    enum Mode : int
    {
        kShrink = 0, // a larger image is shrunk into the panel
        kCut = 1,    // a larger image is cut at the panel's size
    };
    enum Effect : int
    {
        kNone = 0,
        kBrighter = 1, // r, g, b times 1.05 plus 0.05
        kGrey = 2,     // 0.3 r + 0.59 g + 0.11 b in every channel
    };

    int mode = kShrink;
    int effect = kNone;
    int offsetX = 0;
    int offsetY = 0;
    int insetX = 0; // pixels skipped at the image's left edge
    int insetY = 0; // and at its top edge
    int resourceId = 0;
    QString resourceType = QStringLiteral("PNG");
};

// One layer of a panel. The looks of the program use two kinds: a solid fill (with colour
// 0, which changes no pixel) and an image. Gradients, hatching and shapes are not built.
struct PaintLayer
{
    enum Type : int
    {
        kSolid = 0,
        kImage = 5,
    };

    QRect rect; // empty: the panel's rectangle
    QRgb colour = 0;
    int type = kSolid;
    int image = -1; // index into the panel's images
};

// A rectangle of a style and what is drawn in it. After its first painting the panel keeps
// a copy of its pixels, and later paintings copy that back instead of drawing again.
class PaintPanel
{
public:
    explicit PaintPanel(const QRect& rect) : m_rect(rect) {}

    // Adds an image of type "PNG" (shrunk into the panel, no insets) and a layer that
    // draws it.
    void AddImage(int resourceId, int effect = ImageSpec::kNone, int offsetX = 0, int offsetY = 0);
    // A solid layer of colour 0.
    void AddBlankLayer();

    QRect m_rect;
    Border m_outer;
    Border m_middle;
    Border m_inner;
    std::vector<PaintLayer> m_layers;
    std::vector<ImageSpec> m_images;
    bool m_bCached = false;
    QImage m_cache;
};

// An ordered list of panels, painted in order.
class Style
{
public:
    virtual ~Style() = default;

    int AddPanel(const PaintPanel& panel);
    void Clear() { m_panels.clear(); }
    void Uncache();
    // Paints the style into `rect` of the target, through one off-screen image.
    void PaintStyle(QPainter& target, const QRect& rect);

    const std::vector<PaintPanel>& Panels() const { return m_panels; }

private:
    void DrawPanel(QPainter& g, QImage& surface, const QPoint& origin, PaintPanel& panel);

    std::vector<PaintPanel> m_panels;
};

// Applies an image effect; effects other than none, brighter and grey give a null image.
QImage ApplyImageEffect(const QImage& image, int effect);
