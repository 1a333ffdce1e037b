// How the canvas hands its picture back to the window that owns it: the owner deletes the
// picture while a note may be open, and reads the markups while a note may be open.
#include "editor/drawing_wnd.h"
#include "editor/image_picture_source.h"
#include "editor/model/note.h"
#include "editor/model/tool.h"
#include "editor/mouse_driver.h"
#include "editor/note_edit.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

namespace {

QImage White(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// A window with the canvas and a note open on it, with text typed and the focus in the edit.
struct OpenNote
{
    OpenNote() : source(White({400, 300}))
    {
        canvas = new CDrawingWnd(&source, &window);
        canvas->resize(400, 300);
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        picture = canvas->CapturePicture(3, true);
        canvas->SetTool(tool::Note);
        Click(canvas, {100, 100});
        QTest::keyClicks(canvas->NoteEdit(), QStringLiteral("typed"));
    }

    CImagePictureSource source;
    QWidget window;
    CDrawingWnd* canvas = nullptr;
    std::unique_ptr<CPicture> picture;
};

} // namespace

class TestCanvasHandover : public QObject
{
    Q_OBJECT

private slots:
    void releasedPictureIsNeverTouchedAgain()
    {
        OpenNote n;
        QVERIFY(QTest::qWaitForWindowActive(&n.window));
        QVERIFY(n.canvas->NoteEdit()->hasFocus());
        // The editor's close order: the picture goes, then the window hides (which takes
        // the focus from the note). Under AddressSanitizer a write to the deleted note fails.
        n.canvas->ReleasePicture();
        QCOMPARE(n.canvas->GetPicture(), nullptr);
        QCOMPARE(n.canvas->EditNote(), nullptr);
        QVERIFY(!n.canvas->NoteEdit()->isVisible());
        n.picture.reset();
        n.window.hide();
        QCoreApplication::processEvents();
        n.window.show();
        n.canvas->repaint();

        // The next capture starts with a closed, empty note edit.
        auto next = n.canvas->CapturePicture(3, true);
        QCOMPARE(n.canvas->GetPicture(), next.get());
        Click(n.canvas, {150, 150});
        QVERIFY(n.canvas->NoteEdit()->isVisible());
        QVERIFY(n.canvas->NoteEdit()->toPlainText().isEmpty());
    }

    void commitWritesTheTypedTextWithoutAFocusChange()
    {
        OpenNote n;
        QVERIFY(n.canvas->NoteEdit()->isVisible());
        auto* note = static_cast<CNote*>(n.picture->m_markups.back().get());
        QVERIFY(note->GetText().isEmpty()); // held by the edit while it is open

        n.canvas->CommitNoteEdit();
        QCOMPARE(note->GetText(), QStringLiteral("typed"));
        QVERIFY(!n.canvas->NoteEdit()->isVisible());

        // The flattened picture carries the note's text: it differs from the empty note's.
        const std::unique_ptr<QImage> withText = n.picture->Flatten(false);
        note->SetText(QString());
        n.picture->MarkupsChanged();
        const std::unique_ptr<QImage> withoutText = n.picture->Flatten(false);
        QVERIFY(withText && withoutText);
        QVERIFY(*withText != *withoutText);

        // With no note open it does nothing.
        n.canvas->CommitNoteEdit();
        QCOMPARE(n.picture->m_markups.size(), size_t(1));
    }
};

QTEST_MAIN(TestCanvasHandover)
#include "tst_canvas_handover.moc"
