#pragma once

#include <QPlainTextEdit>

// The in-place editor of a note's text: multi-line, borderless and transparent, so that the
// note's yellow box drawn by the canvas shows through. It tells the canvas when the user
// leaves it (focus moves away, or Escape).
class CNoteEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit CNoteEdit(QWidget* parent);

    // Width lost to the margins on either side of the text (the drawn note keeps the same),
    // in image pixels.
    static constexpr int kSideMargin = 2;

    // Shows the text at the size the drawn note has on a canvas whose image pixels are
    // device pixels: the font and the margins shrink by the device pixel ratio.
    void FitToScale(qreal devicePixelRatio);
    // The height the text takes in the edit, in widget coordinates.
    qreal ContentHeight() const;

signals:
    void Finished();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
