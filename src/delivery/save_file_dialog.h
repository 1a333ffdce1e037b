#pragma once

#include <QString>

// Asks for the path of the image file that "Save" writes, so that tests can answer it.
class ISaveFileDialog
{
public:
    virtual ~ISaveFileDialog() = default;

    // True with the chosen path (the default suffix added when the name has none); false
    // when the user cancelled.
    virtual bool GetSavePath(QString& path) = 0;
};

// The real save dialog: the desktop's own where one is available, save mode, default
// suffix "png", initial name "zopple", one filter "Image File (*.png)", and a prompt before
// an existing file is overwritten. Modal, with no parent window.
class QtSaveFileDialog : public ISaveFileDialog
{
public:
    bool GetSavePath(QString& path) override;
};
