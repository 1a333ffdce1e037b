#pragma once

// What the toolbar's tests share, with and without a real X server: an editor stand-in
// that opens and closes the toolbar over a canvas, and the profile and project lists the
// toolbar reads.

#include "editor/drawing_wnd.h"
#include "editor/fs_toolbar.h"
#include "editor/image_picture_source.h"
#include "editor/toolbar_host.h"
#include "platform/profile/profile.h"
#include "settings/profile_keys.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <memory>

inline QImage Filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The profile the tests' toolbars keep their settings in: a private folder, never the
// user's own profile, however the test is started.
inline Profile& TestProfile()
{
    static QTemporaryDir folder;
    static Profile profile(folder.filePath(QStringLiteral("config")));
    return profile;
}

// Starts a test from an empty profile.
inline void ClearTestProfile()
{
    QFile::remove(TestProfile().FilePath());
}

inline int Stored(const settings::ProfileValue& value)
{
    return settings::ReadInt(TestProfile(), value);
}

inline void Store(const settings::ProfileValue& value, int number)
{
    settings::WriteInt(TestProfile(), value, number);
}

inline std::unique_ptr<ProjectList> Projects(const QStringList& names)
{
    auto list = std::make_unique<ProjectList>();
    for (const QString& name : names) {
        auto project = std::make_unique<CProject>();
        project->SetName(name);
        list->push_back(std::move(project));
    }
    return list;
}

// The editor's part in the toolbar's life: a window with the canvas over `capture`, and the
// toolbar it opens through the factory the editor window is given. The toolbar deletes
// itself when it closes; `toolbar` is cleared then.
struct ToolbarEditor
{
    explicit ToolbarEditor(const QImage& capture) : source(capture), canvas(&source, &window)
    {
        host.editor = &window;
    }
    ~ToolbarEditor() { delete toolbar; }

    // Opens a toolbar and shows it.
    void OpenToolbar()
    {
        auto* created =
            static_cast<CFSToolbar*>(CFSToolbar::Factory()(&canvas, &host, TestProfile()));
        toolbar = created;
        QObject::connect(created, &QObject::destroyed, &window, [this, created] {
            if (toolbar == created) {
                toolbar = nullptr;
            }
        });
        host.toolbar = created;
        created->Show();
    }

    // Closes the toolbar as the editor does; whether it deleted itself within `ms`.
    bool CloseToolbar(int ms)
    {
        toolbar->Destroy();
        host.toolbar = nullptr;
        return QTest::qWaitFor([this] { return toolbar == nullptr; }, ms);
    }

    StyleButton* Button(int id) const { return toolbar->Button(id); }

    CToolbarHost host;
    QWidget window;
    CImagePictureSource source;
    CDrawingWnd canvas;
    std::unique_ptr<CPicture> picture;
    CFSToolbar* toolbar = nullptr;
};
