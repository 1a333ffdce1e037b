#pragma once

#include "service/project.h"

#include <functional>
#include <memory>

class AcceleratorTarget;
class CDrawingWnd;
class CProject;
class Profile;
class QWidget;

// What the editor window asks of the floating toolbar that it opens with every capture. The
// editor keeps a plain pointer: Destroy closes the toolbar's window (which stores its
// position) and the toolbar then deletes itself.
class IEditorToolbar
{
public:
    virtual ~IEditorToolbar() = default;

    virtual void Show() = 0;
    virtual void Hide() = 0;
    // Selects a tool on the toolbar and on the canvas.
    virtual void SelectTool(int tool) = 0;
    // Fills the send menu; `projects` stays valid while the toolbar is open.
    virtual void FillProjectMenu(const ProjectList* projects) = 0;
    virtual void Destroy() = 0;
};

// What the toolbar asks of the editor window that opened it.
class IToolbarHost
{
public:
    virtual ~IToolbarHost() = default;

    // Sends the editor's picture to one target of the send menu.
    virtual void SendPicture(CProject* project) = 0;
    // Closes the editor (Cancel, Escape, and after Help and settings).
    virtual void OnCancel() = 0;
    // Opens the web site signed in (the tray menu's command of that name).
    virtual void OnLogIntoWebsite() = 0;
    // The full-screen window that the toolbar floats above.
    virtual QWidget* EditorWindow() = 0;
    // Where the toolbar records itself as the window that accelerator keys go to.
    virtual AcceleratorTarget& Accelerators() = 0;
};

// How the editor makes its toolbar for each capture: the canvas that the toolbar drives,
// the editor that hosts it and the program's profile, where the toolbar keeps its settings.
// The program's factory makes the real toolbar; tests give a recording one.
using ToolbarFactory =
    std::function<IEditorToolbar*(CDrawingWnd* canvas, IToolbarHost* host, Profile& profile)>;
