#pragma once

#include "editor/model/cropper.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

// One capture and everything drawn on it. The picture owns its image, its cropper and its
// markups (in creation order, which is also the drawing order).
class CPicture
{
public:
    CPicture() = default;
    CPicture(const CPicture&) = delete;
    CPicture& operator=(const CPicture&) = delete;
    virtual ~CPicture() { Clear(); }

    // Drops the image, the cropper and every markup; does nothing without an image.
    void Clear();

    QString GetProcessName() const { return m_strProcess; }

    std::unique_ptr<QImage> m_pBitmap;   // the captured image; null when the capture failed
    std::unique_ptr<CCropper> m_pCropper; // present whenever there is an image
    std::vector<std::unique_ptr<CBaseMarkUp>> m_markups;
    QRect m_rcImage; // (0, 0, width, height) of the image
    QString m_strProcess; // lower-case executable name of the captured window's owner
};
