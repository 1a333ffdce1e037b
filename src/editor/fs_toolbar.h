#pragma once

#include "editor/editor_toolbar.h"
#include "editor/toolbar_placement.h"
#include "platform/profile/profile.h"
#include "ui/command_target.h"
#include "ui/dialog_units.h"
#include "ui/menu_ch.h"
#include "ui/style.h"
#include "ui/style_button.h"

#include <QMenu>
#include <QWidget>
#include <memory>
#include <optional>

class CDrawingWnd;

// The small floating panel of the full-screen editor: the tools (highlighter, box, note,
// crop) with a colour drop-down for the highlighter and the box, undo, the send button with
// its menu of targets, and cancel, help and settings. Every control is a StyleButton and the
// background an image with rounded corners. It remembers its place, the last drawing tool
// and both colours in the profile, and it lives as long as its window: closing it stores the
// position and deletes the object. It is a window of its own above the editor, or, where
// the session lets no client place a window (Wayland), drawn inside the editor window (see
// ToolbarHosting).
class CFSToolbar : public QWidget, public IEditorToolbar, public ICommandTarget
{
    Q_OBJECT

public:
    // Commands and control ids.
    enum : int
    {
        kIdSend = 1,
        kIdCancel = 2,
        kIdSettings = 4,
        kIdUndo = 1002,
        kIdBox = 1008,
        kIdNote = 1009,
        kIdHighlighter = 1012,
        kIdCrop = 1017,
        kIdHighlighterColour = 1033,
        kIdBoxColour = 1034,
        kIdCopy = 57634,
        kIdRedo = 57643, // Ctrl+Y and Ctrl+Shift+Z: no button
        kIdHelp = 57670,
        kFirstHighlighterColour = 32785, // to 32789
        kFirstBoxColour = 32790,         // to 32794
        kFirstProject = 32814,           // to 32822: only nine targets answer
        kProjectCommands = 9,
    };
    static constexpr int kBackgroundImage = 385;
    static constexpr int kGenericProjectImage = 382;
    // The word on a send-menu item whose project the service could not confirm this time.
    static constexpr char kUnreachableMarker[] = "offline";

    // `profile` (the program's) keeps the toolbar's place, tool and colours; it outlives
    // the toolbar.
    CFSToolbar(CDrawingWnd* canvas, IToolbarHost* host, Profile& profile,
               ToolbarHosting hosting = ToolbarHosting::Window);
    ~CFSToolbar() override;

    // What the editor window is given to open a toolbar with every capture, hosted as this
    // session calls for unless `hosting` says otherwise.
    static ToolbarFactory Factory(std::optional<ToolbarHosting> hosting = std::nullopt)
    {
        const ToolbarHosting chosen = hosting.value_or(SessionToolbarHosting());
        return
            [chosen](CDrawingWnd* canvas, IToolbarHost* host, Profile& profile) -> IEditorToolbar* {
                return new CFSToolbar(canvas, host, profile, chosen);
            };
    }

    // IEditorToolbar
    void Show() override;
    void Hide() override;
    void SelectTool(int tool) override;
    void FillProjectMenu(const ProjectList* projects) override;
    void Destroy() override;

    // ICommandTarget: buttons, menus and accelerator keys.
    bool OnCommand(int id) override;

    // The image of a send target, by its name compared in lower case.
    static int ProjectImage(const QString& name);

    StyleButton* Button(int id) const;
    CMenuCH& HighlighterMenu() { return m_menuHighlighterItems; }
    CMenuCH& BoxMenu() { return m_menuBoxItems; }
    CMenuCH& ProjectMenu() { return m_menuProjectItems; }
    // The window's shape: the background image's opaque part.
    QRegion Shape() const;
    ToolbarHosting Hosting() const { return m_pPlacement->Hosting(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    StyleButton* AddButton(StyleButton& button, int id, int x, int y, int w, int h);
    void BuildColourMenu(CMenuCH& items, QMenu& carrier, StyleButton& dropDown, bool highlighter);
    // The colour of one row of the colour menus for the highlighter, or else the box.
    void SetColour(bool highlighter, int row);
    void Undo();
    void Redo();
    void OpenSupportPage();
    void StorePosition();
    // Gives the accelerator keys back to the window that had them before.
    void ReleaseAccelerators();

    StyleButton m_btnSend;
    StyleButton m_btnUndo;
    StyleButton m_btnBox;
    StyleButton m_btnNote;
    StyleButton m_btnCancel;
    StyleButton m_btnHighlighter;
    StyleButton m_btnHighlighterColour;
    StyleButton m_btnBoxColour;
    StyleButton m_btnCrop;
    StyleButton m_btnHelp;
    StyleButton m_btnSettings;
    CDrawingWnd* m_pCanvas;
    IToolbarHost* m_pHost;
    const ProjectList* m_pProjects = nullptr;
    QMenu m_menuHighlighter;
    CMenuCH m_menuHighlighterItems;
    QMenu m_menuBox;
    CMenuCH m_menuBoxItems;
    QMenu m_menuProjects;
    CMenuCH m_menuProjectItems;
    Style m_styleBackground;

    CDialogUnits m_units;
    Profile& m_profile;
    ICommandTarget* m_pPreviousTarget = nullptr;
    QWidget* m_pPreviousWindow = nullptr;
    bool m_bPositionStored = false;
    std::unique_ptr<ToolbarPlacement> m_pPlacement;
};
