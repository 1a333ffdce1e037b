#pragma once

#include "editor/model/picture_source.h"
#include "platform/screen/screen_backend.h"

#include <QString>

// Turns the screen into a picture: chooses the window of the capture type, copies the
// pixels, records the owner's process name and presets the crop on the chosen window.
// Everything runs synchronously on the caller's thread while our own windows are hidden.
class CScreenCapture : public IPictureSource
{
public:
    // The backend must outlive the capture.
    explicit CScreenCapture(screen::IScreenBackend& screen) : m_screen(screen) {}

    // Type 1 (or any unknown type): the desktop; 2: the application window; 3: the child
    // window at the centre of the application window's client area. With cropToWindow the
    // picture holds the whole desktop and its crop is active on the chosen window's
    // rectangle; it keeps the chosen window's process name. No window: no image.
    void CaptureScreen(CPicture* picture, int captureType, bool cropToWindow) override;

    // The first top-level window from the top of the stacking order that is shown, not
    // minimised, has no parent, and either has no owner and is no tool window, or has an
    // owner and is an app window; 0 when none qualifies.
    screen::WindowId FindApplicationWindow();

    // Replaces the picture's content by the client area of `window`: image, image
    // rectangle, a fresh inactive cropper and the owner's process name. A null window (or
    // one that is gone) leaves the picture without an image.
    void CopyWindowImage(CPicture* picture, screen::WindowId window);

    // The lower-case executable name of the process, with the browser version appended for
    // "iexplore.exe"; empty when the process cannot be found.
    QString GetProcessNameById(qint64 processId);

    // "(" + the installed Internet Explorer version + ")", or empty.
    QString GetBrowserVersionSuffix();

private:
    screen::IScreenBackend& m_screen;
};
