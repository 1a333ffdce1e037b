#pragma once

// The toolbar drawn inside the editor window, without a compositor: an editor stand-in that
// is a dialog window, as the editor is, with the canvas covering it and raised above its
// other children whenever it is resized, as the editor does.

#include "editor/drawing_wnd.h"
#include "editor/fs_toolbar.h"
#include "editor/image_picture_source.h"
#include "editor/mouse_driver.h"
#include "editor/toolbar_editor.h"
#include "editor/toolbar_host.h"

#include <QDialog>
#include <QResizeEvent>
#include <QTest>
#include <memory>

class OverlayEditorWindow : public QDialog
{
public:
    QWidget* canvas = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QDialog::resizeEvent(event);
        if (canvas) {
            canvas->setGeometry(rect());
            canvas->raise();
        }
    }
};

struct OverlayEditor
{
    explicit OverlayEditor(QSize size = QSize(1024, 768))
        : source(Filled({900, 700}, QColor(250, 250, 250))), canvas(&source, &window)
    {
        host.editor = &window;
        window.canvas = &canvas;
        window.resize(size);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            qWarning("the editor stand-in never showed");
        }
        picture = canvas.CapturePicture(3, true);
        Open();
    }
    ~OverlayEditor() { delete toolbar; }

    void Open()
    {
        auto* created = static_cast<CFSToolbar*>(
            CFSToolbar::Factory(ToolbarHosting::Overlay)(&canvas, &host, TestProfile()));
        toolbar = created;
        QObject::connect(created, &QObject::destroyed, &window, [this, created] {
            if (toolbar == created) {
                toolbar = nullptr;
            }
        });
        host.toolbar = created;
        created->Show();
    }
    bool Close()
    {
        toolbar->Destroy();
        host.toolbar = nullptr;
        return QTest::qWaitFor([this] { return toolbar == nullptr; }, 1000);
    }

    StyleButton* Button(int id) const { return toolbar->Button(id); }

    // A point of the toolbar's own surface, in its caption strip left of the small buttons.
    QPoint Background() const
    {
        const CDialogUnits du(CDialogUnits::TemplateFont(8));
        return QPoint(du.X(120), du.Y(12));
    }

    // Drags the toolbar by its background by `delta` in a few steps, as the pointer would.
    void DragBy(QPoint delta)
    {
        const QPoint grab = Background();
        const QPoint start = toolbar->mapToParent(grab);
        Press(toolbar, grab);
        constexpr int kSteps = 4;
        for (int step = 1; step <= kSteps; ++step) {
            Move(toolbar, start + delta * step / kSteps - toolbar->pos());
        }
        Release(toolbar, start + delta - toolbar->pos());
    }

    CToolbarHost host;
    OverlayEditorWindow window;
    CImagePictureSource source;
    CDrawingWnd canvas;
    std::unique_ptr<CPicture> picture;
    CFSToolbar* toolbar = nullptr;
};
