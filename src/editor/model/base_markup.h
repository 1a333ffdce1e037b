#pragma once

class QPainter;

// Base of every element drawn over a captured image. Draw receives the painter and the
// image point that the painter's (0, 0) stands for.
class CBaseMarkUp
{
public:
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

    // Whether the image point lies on the element; only notes can be hit.
    virtual bool HitTest(int x, int y)
    {
        (void)x;
        (void)y;
        return false;
    }
};
