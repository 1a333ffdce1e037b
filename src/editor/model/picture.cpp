#include "editor/model/picture.h"

void CPicture::Clear()
{
    if (!m_pBitmap) {
        return;
    }
    m_markups.clear();
    m_pCropper.reset();
    m_pBitmap.reset();
}
