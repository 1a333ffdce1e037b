#pragma once

#include "ui/template_dialog.h"

#include <QString>

class QLabel;
class QPlainTextEdit;

// Asks for a short message to go with the image (the targets that post a caption). It
// counts the characters as they are typed but sets no limit. exec() gives QDialog::Accepted
// for OK and QDialog::Rejected for Cancel; m_strMessage then holds the text.
class CMessageDlg : public CTemplateDialog
{
    Q_OBJECT

public:
    static constexpr int kTemplateId = 433;
    static constexpr int kIdEdit = 1063;
    static constexpr int kIdCount = 1074;

    explicit CMessageDlg(QWidget* parent = nullptr);

    // The length the count shows: characters, a line break counting as two (CR LF).
    static int CountOf(const QString& text);

    QString m_strMessage; // the text as of its last change
    QPlainTextEdit* m_edit;
    QLabel* m_count;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnChange();
};
