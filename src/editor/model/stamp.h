#pragma once

#include "editor/model/base_markup.h"

#include <QPoint>

class QImage;

// A half-transparent rubber-stamp image centred where the user clicked. The three stamp
// images are shared by every stamp: each is loaded by the first stamp of its kind that is
// drawn, and all are released with the last stamp.
class CStamp : public CBaseMarkUp
{
public:
    enum Kind
    {
        Approved = 0,
        Rejected = 1,
        Tested = 2
    };

    CStamp(QPoint centre, int kind);
    ~CStamp() override;

    bool Draw(QPainter& painter, int originX, int originY) override;
    QRect Bounds() const override;

    // PNG resource of a kind's image (Approved for any unknown kind).
    static int ResourceId(int kind);
    // Stamps alive in the process, and whether a kind's shared image is loaded right now.
    static int LiveCount();
    static bool IsImageLoaded(int kind);

    QPoint m_ptCentre;
    int m_nKind;

private:
    // The kind's shared image, loaded by the first stamp that needs it; null when it
    // cannot be loaded.
    const QImage* Image() const;
};
