#pragma once

#include "editor/model/picture.h"
#include "editor/model/picture_source.h"

#include <QImage>

// Stands in for the screen capture: fills every picture from a test image, with an
// optional preset crop, and records what it was asked for.
class CImagePictureSource : public IPictureSource
{
public:
    explicit CImagePictureSource(QImage image, QRect crop = QRect())
        : m_image(std::move(image)), m_crop(crop)
    {
    }

    void CaptureScreen(CPicture* picture, int captureType, bool cropToWindow) override
    {
        m_nCalls++;
        m_nLastType = captureType;
        m_bLastCrop = cropToWindow;
        picture->Clear();
        if (m_image.isNull()) {
            return; // no window qualifies
        }
        picture->m_pBitmap = std::make_unique<QImage>(m_image);
        picture->m_rcImage = QRect(QPoint(0, 0), m_image.size());
        picture->m_pCropper = std::make_unique<CCropper>();
        if (m_crop.isValid()) {
            picture->m_pCropper->m_ptStart = m_crop.topLeft();
            picture->m_pCropper->m_ptEnd =
                m_crop.topLeft() + QPoint(m_crop.width(), m_crop.height());
            picture->m_pCropper->m_bActive = true;
        }
        picture->m_strProcess = QStringLiteral("testapp");
    }

    QImage m_image;
    QRect m_crop;
    int m_nCalls = 0;
    int m_nLastType = 0;
    bool m_bLastCrop = false;
};
