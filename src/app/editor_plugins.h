#pragma once

#include "editor/editor_toolbar.h"

#include <memory>

class COutboxStore;
class ICaptionPrompt;
class ISendFailurePrompt;
class IMessages;
class ISendDispatcher;
class Profile;

// The parts of the editor that are built apart from its window: the floating toolbar, the
// caption dialog and delivery. This is the one place where the program chooses them.
struct EditorPlugins
{
    EditorPlugins();
    ~EditorPlugins();
    EditorPlugins(EditorPlugins&&) noexcept;
    EditorPlugins& operator=(EditorPlugins&&) noexcept;

    ToolbarFactory toolbars;                 // empty: the editor opens without a toolbar
    std::unique_ptr<ISendDispatcher> sender; // never null
    std::unique_ptr<ICaptionPrompt> caption; // null: a caption target is never sent
    std::unique_ptr<ISendFailurePrompt> failure;
};

// `profile`, `messages` and `outbox` (null: sends are not kept) outlive what is made here.
EditorPlugins MakeEditorPlugins(Profile& profile, IMessages& messages, COutboxStore* outbox);
