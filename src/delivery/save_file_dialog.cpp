#include "delivery/save_file_dialog.h"

#include <QFileDialog>
#include <QStringList>

bool QtSaveFileDialog::GetSavePath(QString& path)
{
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("png"));
    dialog.setNameFilter(QStringLiteral("Image File (*.png)"));
    dialog.selectFile(QStringLiteral("zopple"));
    // The overwrite prompt is on unless DontConfirmOverwrite is set; a file can only be
    // chosen in a directory that exists.
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) {
        return false;
    }
    path = chosen.front();
    return true;
}
