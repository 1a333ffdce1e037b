/*
 * Each capture builds a new scene of the count and size set at construction and fills the caller's
 * picture from it.
 */
#pragma once

#include "editor/drawing_wnd.h"
#include "editor/model/picture.h"
#include "editor/model/picture_source.h"
#include "markup_scene.h"

#include <QApplication>
#include <QSize>

// Hands the canvas a scene instead of a screen capture.
class SceneSource : public IPictureSource
{
public:
    explicit SceneSource(int count, QSize size = QSize(3840, 2160)) : m_count(count), m_size(size)
    {
    }
    void CaptureScreen(CPicture* picture, int, bool) override
    {
        auto scene = MakeScene(m_count, m_size);
        // The local scene ends with this call, so its parts are moved out; other members of the
        // picture stay as they were.
        picture->m_pBitmap = std::move(scene->m_pBitmap);
        picture->m_rcImage = scene->m_rcImage;
        picture->m_pCropper = std::move(scene->m_pCropper);
        picture->m_markups = std::move(scene->m_markups);
    }

private:
    int m_count;
    QSize m_size;
};
