#pragma once

#include "editor/model/box.h"
#include "editor/model/note.h"
#include "editor/model/path.h"
#include "editor/model/picture.h"

#include <QImage>
#include <memory>
#include <random>

// Markup number `i` of a scene within `image`: highlighter lines of 50 points, boxes and
// notes in turn, placed and shaped by `random`.
inline std::unique_ptr<CBaseMarkUp> MakeMarkup(int i, std::mt19937& random, const QRect& image)
{
    std::uniform_int_distribution<int> px(0, image.width() - 1), py(0, image.height() - 1);
    std::uniform_int_distribution<int> step(-40, 40);
    const QPoint at(px(random), py(random));
    switch (i % 3) {
    case 0: {
        auto path = std::make_unique<CPath>();
        path->m_crColour = 0x64FFFF00;
        path->m_nWidth = 16;
        QPoint p = at;
        for (int k = 0; k < 50; ++k) {
            p += QPoint(step(random), step(random));
            path->m_points.push_back(p);
        }
        return path;
    }
    case 1: {
        auto box = std::make_unique<CBox>();
        box->m_crColour = 0x64FF0000;
        box->m_nWidth = 7;
        box->m_ptStart = at;
        box->m_ptEnd = at + QPoint(150, 90);
        box->m_bVisible = true;
        return box;
    }
    default: {
        auto note = std::make_unique<CNote>();
        note->m_rcNote = QRect(at, QSize(200, 40));
        note->m_rcBounds = image;
        note->SetText(QStringLiteral("Note %1: check this value").arg(i));
        return note;
    }
    }
}

// A 4K capture with `count` markups spread over it (see MakeMarkup). Always the same scene
// for the same count and size.
inline std::unique_ptr<CPicture> MakeScene(int count, QSize size = QSize(3840, 2160))
{
    auto picture = std::make_unique<CPicture>();
    picture->m_pBitmap = std::make_unique<QImage>(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture->m_pBitmap->scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            line[x] = qRgb((x * 7) & 0xFF, (y * 3) & 0xFF, ((x ^ y) >> 2) & 0xFF);
        }
    }
    picture->m_rcImage = QRect(QPoint(0, 0), size);
    picture->m_pCropper = std::make_unique<CCropper>();
    std::mt19937 random(4242);
    for (int i = 0; i < count; ++i) {
        picture->m_markups.push_back(MakeMarkup(i, random, picture->m_rcImage));
    }
    return picture;
}
