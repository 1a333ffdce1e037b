// Shows the editor over a sample desktop, draws a few markups, opens the send menu and
// writes a screenshot of the whole screen: the picture of the README
// (scripts/editor-picture runs it on a private Xvfb).
//   quorvel_editor_picture OUTPUT.png

#include "editor/drawing_wnd.h"
#include "editor/fs_toolbar.h"
#include "editor/image_picture_source.h"
#include "editor/model/tool.h"
#include "editor/mouse_driver.h"
#include "editor/note_edit.h"
#include "editor/toolbar_host.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// A desktop to annotate: wallpaper, a panel, and two application windows.
QImage SampleDesktop(QSize size)
{
    // The new image holds uninitialised pixels, so the wallpaper fill below has to cover the whole
    // rectangle before anything else is drawn.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wallpaper(0, 0, size.width(), size.height());
    wallpaper.setColorAt(0, QColor(38, 70, 110));
    wallpaper.setColorAt(1, QColor(92, 140, 170));
    p.fillRect(image.rect(), wallpaper);
    p.fillRect(QRect(0, size.height() - 32, size.width(), 32), QColor(30, 32, 38));
    p.setPen(Qt::white);
    p.drawText(QRect(size.width() - 90, size.height() - 32, 80, 32), Qt::AlignCenter,
               QStringLiteral("10:42"));

    // Draws through the shared painter and leaves its pen, brush and font changed, so code that
    // follows must set what it needs. Later calls paint over earlier ones.
    const auto window = [&p](const QRect& frame, const QString& title, const QStringList& lines) {
        p.setPen(Qt::NoPen);
        // A translucent copy, shifted by 4 and 5 pixels and drawn first, shows as a shadow along
        // the right and bottom edges.
        p.setBrush(QColor(0, 0, 0, 60));
        p.drawRoundedRect(frame.translated(4, 5), 6, 6);
        p.setBrush(QColor(248, 248, 246));
        p.drawRoundedRect(frame, 6, 6);
        p.setBrush(QColor(60, 64, 72));
        p.drawRoundedRect(QRect(frame.topLeft(), QSize(frame.width(), 30)), 6, 6);
        // Squares off the lower corners of the rounded title bar: it covers rows 20 to 29 of the
        // 30, so only the top corners stay round.
        p.fillRect(QRect(frame.left(), frame.top() + 20, frame.width(), 10), QColor(60, 64, 72));
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setPixelSize(14);
        font.setBold(true);
        p.setFont(font);
        p.drawText(frame.adjusted(12, 0, 0, 0).topLeft() + QPoint(0, 20), title);
        font.setBold(false);
        font.setPixelSize(15);
        p.setFont(font);
        p.setPen(QColor(40, 40, 40));
        // Baseline of the first line; empty strings still advance by 26. With the frame top at
        // 190, the fourth line sits at 190 + 64 + 3 * 26 = 332, and the highlighter stroke at y
        // 325 in main runs through it. Moving the window or its lines means moving those strokes
        // too.
        int y = frame.top() + 64;
        for (const QString& line : lines) {
            p.drawText(QPoint(frame.left() + 20, y), line);
            y += 26;
        }
    };
    window(QRect(60, 190, 560, 420), QStringLiteral("Release notes - Text Editor"),
           {QStringLiteral("Version 2.4"), QString(),
            QStringLiteral("- Faster start-up on large projects"),
            QStringLiteral("- The export dialog remembers its folder"),
            QStringLiteral("- Fixed: totals were rounded twice"), QString(),
            QStringLiteral("Known issue: the preview shows the old logo"),
            QStringLiteral("until the cache is cleared."), QString(),
            QStringLiteral("Thanks to everyone who reported problems!")});
    window(QRect(680, 150, 520, 460), QStringLiteral("Monthly report - Spreadsheet"), {});
    // A small chart in the second window.
    const int heights[] = {120, 180, 90, 240, 200, 150};
    for (int i = 0; i < 6; ++i) {
        // Bars grow upwards from the axis at y 560. The red one, i = 2, spans x 860 to 905 and y
        // 470 to 559, inside the box that main drags from (850, 380) to (932, 572).
        p.fillRect(QRect(720 + i * 70, 560 - heights[i], 46, heights[i]),
                   i == 2 ? QColor(220, 80, 60) : QColor(70, 130, 200));
    }
    p.setPen(QColor(90, 90, 90));
    p.drawLine(710, 560, 1160, 560);
    return image;
}

void Stroke(QWidget* canvas, const std::vector<QPoint>& points)
{
    // The list must not be empty, since front() and back() are undefined on an empty vector.
    Press(canvas, points.front());
    for (const QPoint& point : points) {
        Move(canvas, point);
    }
    Release(canvas, points.back());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        qWarning("usage: quorvel_editor_picture OUTPUT.png");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const QSize screen = QGuiApplication::primaryScreen()->size();

    CImagePictureSource source(SampleDesktop(screen));
    QWidget editor;
    // Declared after its parent and its source so that it is destroyed before both; otherwise the
    // parent would try to delete an object on the stack.
    CDrawingWnd canvas(&source, &editor);
    canvas.setGeometry(QRect(QPoint(0, 0), screen));
    editor.showFullScreen();
    auto picture = canvas.CapturePicture(3, true);

    CToolbarHost host;
    host.editor = &editor;
    // The picture's toolbar stands at its template place in its first-run colours.
    QTemporaryDir settings;
    Profile profile(settings.path());
    auto* toolbar = new CFSToolbar(&canvas, &host, profile);
    host.toolbar = toolbar;
    // The menu is given a pointer to this list, which stays in scope until main returns.
    ProjectList projects;
    for (const char* name : {"Website redesign", "Support tickets", "Email", "Save", "Print"}) {
        auto project = std::make_unique<CProject>();
        project->SetName(QString::fromLatin1(name));
        projects.push_back(std::move(project));
    }
    toolbar->FillProjectMenu(&projects);
    toolbar->Show();

    // The three timers start together and fire inside app.exec(), at 800, 1600 and 2600 ms. The
    // gaps give the event loop time to paint each stage, and the captured locals are still alive
    // then.
    QTimer::singleShot(800, [&] {
        toolbar->SelectTool(tool::Highlighter);
        Stroke(&canvas, {{78, 325}, {200, 325}, {340, 325}, {372, 325}});
        toolbar->OnCommand(32786); // blue
        Stroke(&canvas, {{78, 429}, {250, 429}, {420, 429}});
        toolbar->SelectTool(tool::Box);
        Stroke(&canvas, {{850, 380}, {880, 420}, {932, 572}});
        toolbar->SelectTool(tool::Note);
        Click(&canvas, {960, 250});
        if (CNoteEdit* edit = canvas.NoteEdit()) {
            edit->insertPlainText(QStringLiteral("March dipped: the second shop was closed "
                                                 "for two weeks."));
        }
        canvas.setFocus();
        toolbar->SelectTool(tool::Highlighter);
    });
    QTimer::singleShot(1600, [&] {
        // The send menu, open as after a click on Send.
        StyleButton* send = toolbar->Button(CFSToolbar::kIdSend);
        // popup() returns at once, unlike exec(), so the next line can highlight the second entry
        // and the screenshot timer can still fire.
        toolbar->ProjectMenu().popup(send->mapToGlobal(QPoint(0, send->height())));
        toolbar->ProjectMenu().setActiveAction(toolbar->ProjectMenu().actions().at(1));
    });
    // Stays 1 if the event loop ends before the screenshot is saved, so an early exit counts as a
    // failure.
    int result = 1;
    QTimer::singleShot(2600, [&] {
        // Window 0 means the whole screen, which brings the toolbar and the open menu into the
        // shot; the menu may close only after this.
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        result = shot.save(output, "PNG") ? 0 : 1;
        toolbar->ProjectMenu().close();
        app.quit();
    });
    app.exec();
    // Quitting closed the toolbar's window, and with it the toolbar.
    return result;
}
