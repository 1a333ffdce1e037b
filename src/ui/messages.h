#pragma once

#include <QString>

class QWidget;

// Modal message boxes behind a small interface, so that every operation that shows one
// runs headless in tests (which record the texts instead of blocking on a box).
class IMessages
{
public:
    enum class Icon
    {
        None,
        Information,
        Exclamation,
        Error,
        Question
    };
    enum class Buttons
    {
        Ok,
        OkCancel,
        YesNo,
        YesNoCancel,
        RetryCancel
    };
    // The answers keep the classic dialog-result numbers.
    enum Result
    {
        Ok = 1,
        Cancel = 2,
        Retry = 4,
        Yes = 6,
        No = 7
    };

    virtual ~IMessages() = default;

    // Shows `text` with `title` and returns the button the user chose.
    virtual int Show(const QString& text, const QString& title, Icon icon, Buttons buttons) = 0;
};

// The real boxes, owned by `parent`; with none, by the modal dialog open at the time.
class QtMessages : public IMessages
{
public:
    explicit QtMessages(QWidget* parent = nullptr) : m_parent(parent) {}

    int Show(const QString& text, const QString& title, Icon icon, Buttons buttons) override;

private:
    QWidget* m_parent;
};
