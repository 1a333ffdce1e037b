#pragma once

#include "editor/model/base_markup.h"

#include <QPoint>
#include <QRect>

// The crop rectangle of a picture. Its corners are kept as dragged (not normalised); when
// m_bActive is false the picture is not cropped and the corners mean nothing.
class CCropper : public CBaseMarkUp
{
public:
    QPoint m_ptStart;
    QPoint m_ptEnd;
    bool m_bActive = false;
};
