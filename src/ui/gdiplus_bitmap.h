#pragma once

#include <QImage>
#include <memory>

// Holder of one decoded image. Users read m_pBitmap directly; it is null when nothing is
// loaded.
class CGdiPlusBitmap
{
public:
    CGdiPlusBitmap() = default;
    CGdiPlusBitmap(const CGdiPlusBitmap&) = delete;
    CGdiPlusBitmap& operator=(const CGdiPlusBitmap&) = delete;
    virtual ~CGdiPlusBitmap() = default;

    virtual void Empty() { m_pBitmap.reset(); }

    std::unique_ptr<QImage> m_pBitmap;
};
