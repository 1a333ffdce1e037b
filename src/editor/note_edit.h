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

    // Width lost to the margins on either side of the text (the drawn note keeps the same).
    static constexpr int kSideMargin = 2;

signals:
    void Finished();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
