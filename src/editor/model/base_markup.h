#pragma once

#include <QRect>
#include <QRegion>

class QPainter;

// Base of every element drawn over a captured image. Draw receives the painter and the
// image point that the painter's (0, 0) stands for.
class CBaseMarkUp
{
public:
    static constexpr int kEverywhere = 1 << 29;

    CBaseMarkUp() = default;
    CBaseMarkUp(const CBaseMarkUp&) = delete;
    CBaseMarkUp& operator=(const CBaseMarkUp&) = delete;
    virtual ~CBaseMarkUp() = default;

    virtual bool Draw(QPainter& painter, int originX, int originY)
    {
        (void)painter;
        (void)originX;
        (void)originY;
        return false;
    }

    // Every image pixel that Draw may touch (antialiased edges included); renderings that
    // keep markups drawn render this area again when the element changes or goes. An
    // element that does not know says everything.
    virtual QRect Bounds() const
    {
        return QRect(-kEverywhere, -kEverywhere, 2 * kEverywhere, 2 * kEverywhere);
    }

    // The pixels within Bounds that Draw may touch: an outline leaves its inside alone.
    virtual QRegion Pixels() const { return QRegion(Bounds()); }

    // Whether Draw may touch a pixel of `area`: false only when it touches none there.
    virtual bool Reaches(const QRect& area) const { return Bounds().intersects(area); }

    // Whether the image point lies on the element; only notes can be hit.
    virtual bool HitTest(int x, int y)
    {
        (void)x;
        (void)y;
        return false;
    }
};
