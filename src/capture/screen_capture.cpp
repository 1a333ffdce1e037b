#include "capture/screen_capture.h"

#include "editor/model/picture.h"

#include <QImage>
#include <QPoint>
#include <QRect>

using screen::WindowId;

void CScreenCapture::CaptureScreen(CPicture* picture, int captureType, bool cropToWindow)
{
    WindowId window = 0;
    if (captureType == 2) {
        window = FindApplicationWindow();
    } else if (captureType == 3) {
        if (const WindowId application = FindApplicationWindow()) {
            const QRect client = m_screen.ClientRect(application);
            window = m_screen.ChildWindowFromPoint(application,
                                                   QPoint(client.width() / 2, client.height() / 2));
        }
    } else {
        window = m_screen.DesktopWindow();
    }
    if (window == 0) {
        return;
    }

    if (!cropToWindow) {
        CopyWindowImage(picture, window);
        return;
    }
    // The preset crop needs w's process name and rectangle, and the desktop's pixels. A
    // copy of w's own client area would be replaced at once by the desktop's, so it is not
    // made: the picture ends up the same at the cost of one copy instead of two.
    const QRect windowRect = m_screen.WindowRect(window);
    if (windowRect.isNull()) {
        // The window vanished after it was chosen: no image, as for no window at all, and
        // the caller falls back to the desktop.
        return;
    }
    const QString process = GetProcessNameById(m_screen.WindowProcessId(window));
    CopyWindowImage(picture, m_screen.DesktopWindow());
    if (!picture->m_pBitmap) {
        return;
    }
    picture->m_strProcess = process;
    // Desktop image coordinates are screen coordinates, so the crop lies exactly on the
    // window. It is not clipped: a window partly off the screen reaches beyond the image.
    picture->m_pCropper->m_ptStart = windowRect.topLeft();
    picture->m_pCropper->m_ptEnd =
        QPoint(windowRect.x() + windowRect.width(), windowRect.y() + windowRect.height());
    picture->m_pCropper->m_bActive = true;
}

WindowId CScreenCapture::FindApplicationWindow()
{
    for (const screen::TopLevelWindow& window : m_screen.TopLevelWindows()) {
        const bool shown = window.visible && !window.minimised && !window.hasParent;
        const bool standsForApplication =
            (!window.owned && !window.toolWindow) || (window.owned && window.appWindow);
        if (shown && standsForApplication) {
            return window.id;
        }
    }
    return 0;
}

void CScreenCapture::CopyWindowImage(CPicture* picture, WindowId window)
{
    if (window == 0) {
        picture->m_pBitmap.reset();
        return;
    }
    picture->Clear();
    // Clear keeps everything of a picture without an image; a fresh capture starts empty.
    picture->m_pBitmap.reset();
    picture->m_pCropper.reset();
    picture->m_strProcess.clear();

    const QRect client = m_screen.ClientRect(window);
    std::unique_ptr<QImage> image = m_screen.CopyScreenArea(client);
    if (!image) {
        return;
    }
    picture->m_pBitmap = std::move(image);
    picture->m_rcImage = QRect(0, 0, client.width(), client.height());
    picture->m_pCropper = std::make_unique<CCropper>();
    picture->m_strProcess = GetProcessNameById(m_screen.WindowProcessId(window));
}

QString CScreenCapture::GetProcessNameById(qint64 processId)
{
    QString name = m_screen.ProcessExecutableName(processId).toLower();
    if (name == QLatin1String("iexplore.exe")) {
        name += GetBrowserVersionSuffix();
    }
    return name;
}

QString CScreenCapture::GetBrowserVersionSuffix()
{
    const QString version = m_screen.BrowserVersion();
    if (version.isEmpty()) {
        return QString();
    }
    return QLatin1Char('(') + version + QLatin1Char(')');
}
