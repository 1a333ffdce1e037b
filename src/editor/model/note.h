#pragma once

#include "editor/model/base_markup.h"

#include <QRect>
#include <QString>

class QFont;

// A yellow rounded box with text typed in place. The text is empty while the note is open
// for editing (the edit control shows it then).
class CNote : public CBaseMarkUp
{
public:
    static constexpr int kWidth = 200;
    static constexpr int kMinHeight = 40;

    bool Draw(QPainter& painter, int originX, int originY) override;
    bool HitTest(int x, int y) override;
    QRect Bounds() const override;

    void SetText(const QString& text) { m_strText = text; }
    QString GetText() const { return m_strText; }

    // Moves the note up and left, keeping its size, until its bottom-right corner lies
    // within m_rcBounds, but never past the bounds' top or left edge.
    void FitInside();

    // Arial 11 pt (or a metric-compatible sans-serif face): the note's text, on the canvas
    // and in the output alike.
    static QFont Font();

    // Where the text goes inside a note rectangle (a little in from the sides).
    static QRect TextRect(const QRect& note);
    // Height of `text` laid out as a note lays it out, wrapped to `width`.
    static int TextHeight(const QString& text, int width);

    QRect m_rcNote; // in image coordinates; a new note is 200 x 40
    QString m_strText;
    QRect m_rcBounds; // the crop at creation if one was active, else the image
};
