#pragma once

#include "app/base_dialog.h"
#include "editor/drawing_wnd.h"
#include "editor/editor_toolbar.h"
#include "editor_window/editor_state.h"
#include "service/project_list_cache.h"

#include <QDateTime>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class CPicture;
class CSessionJournal;
class CSessionStore;
class ICaptionPrompt;
class IMessages;
class IPictureSource;
class ISendDispatcher;
class ISendFailurePrompt;
class Profile;

// What the editor window works with besides what its base holds. Everything is borrowed and
// must outlive the window.
struct EditorParts
{
    Profile* profile = nullptr;         // required: the toolbar's settings
    IPictureSource* pictures = nullptr; // required: fills every capture
    IMessages* messages = nullptr;      // required: the result messages
    ISendDispatcher* sender = nullptr;  // required: delivers the picture
    ICaptionPrompt* caption = nullptr;  // null: a target that takes a caption is never sent
    ToolbarFactory toolbars;            // empty: the editor opens without a toolbar
    // What becomes of a failed send that waits in the outbox; null: back to the editor.
    ISendFailurePrompt* failure = nullptr;
    // Both null: nothing is kept for reopening. The journal writes into the store.
    CSessionStore* sessions = nullptr;
    CSessionJournal* journal = nullptr;
};

// The program's main window and, during a capture, the full-screen editor: a frameless
// window above every other (panels included) covering the whole desktop, every monitor of it,
// its client area the canvas, with the floating toolbar over it. At most one editor is open;
// its state is one value (see EditorState).
class CFullScreenDlg : public CBaseDialog, public IToolbarHost
{
    Q_OBJECT

public:
    CFullScreenDlg(Collaborators base, EditorParts parts, QWidget* parent = nullptr);
    ~CFullScreenDlg() override;

    // The window's start (run by DoModal; tests call it themselves): no picture, then the
    // base's initialisation, which hides the window in the notification area.
    bool OnInitDialog() override;
    // The editor closes before the base cleans up.
    void OnDestroy() override;

    // Opens the editor on a new capture; does nothing unless the editor is idle.
    void StartCapture() override;
    // Delivers the picture to one target of the toolbar's send menu.
    void SendPicture(CProject* project) override;
    // Close the editor and hide the window; the program goes on. Enter, Escape, the window's
    // close request and "&Reset Credentials" come here.
    void OnOK() override;
    void OnCancel() override;
    // The tray menu's "E&xit": closes the editor and ends the main window's resident life.
    void OnExit() override;
    // Deletes the picture and destroys the toolbar.
    void CloseEditor();
    // The message for a service result code (nothing for 0, 3 and unknown codes).
    void ShowServiceError(int code);

    // Opens a kept session again as it was left (`session` empty: the newest one). While
    // an editor is open it only comes forward.
    void ReopenCapture(const QString& session) override;
    void ClearRecentCaptures() override;
    void PrepareRecentCaptures(QMenu* recent) override;

    // The 0x800F step: shows the toolbar and loads the project list into its send menu. When
    // the service cannot give the list, the editor stays open with the last list that loaded
    // (its projects marked) and the local targets, and says so once; only the user's own
    // cancel of a sign-in closes it. A capture asks for it once its first frame is on the
    // screen (see ProjectListPending).
    void LoadProjectList();
    // The editor is open and its project list is still to be loaded.
    bool ProjectListPending() const { return m_bProjectListPending; }
    // The 0x800D step: the canvas's tool may have changed; the toolbar follows.
    void OnToolChanged();

    void OnLogIntoWebsite() override { CBaseDialog::OnLogIntoWebsite(); }
    QWidget* EditorWindow() override { return this; }
    AcceleratorTarget& Accelerators() override { return CBaseDialog::Accelerators(); }

    EditorState State() const { return m_state; }
    CPicture* Picture() const { return m_pPicture.get(); }
    CDrawingWnd& Canvas() { return m_canvas; }
    IEditorToolbar* Toolbar() const { return m_pToolbar; }

    // Lets go of the native window and back buffer of a closed editor, whose next capture
    // makes them anew; the editor does it itself once it has been closed for a while.
    void ReleaseWindow();

    // The texts of ShowServiceError, naming `host` where they send the user to the service;
    // empty for the codes that show nothing.
    static QString ServiceErrorText(int code, const QString& host);
    // What the user is told when the project list could not be loaded (result `code`) and
    // the editor stays open; `keptProjects` says whether the last list's projects are shown.
    static QString UnreachableListText(int code, bool keptProjects);
    // Whether a target asks for a caption before it is sent.
    static bool TakesCaption(const QString& projectName);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Fills m_pPicture, falling back to the whole desktop; false when not even that gave an
    // image.
    bool Capture();
    void ShowEditor();
    // The desktop the picture shows, in the window's coordinates.
    QRect DesktopArea() const;
    // Builds and shows the toolbar of the open editor, unless it has one.
    void ShowToolbar();
    void HideEditor();
    void ShowCaptureFailure();
    // Runs one send (or its second try) with the editor hidden; its result code. False in
    // `carryOn` when the editor was closed or the program ended meanwhile.
    int RunSend(const std::function<int()>& send, bool& carryOn);
    // Puts the open editor's state in its session's journal (after each settled edit).
    void JournalEdit();
    // The editor's state once its picture is on the canvas, for a new or reopened picture.
    void OpenEditor();
    void OnJournalFailed(const QString& problem);
    // A new capture's session begins once its first frame is on the screen: the image's
    // encoding must not hold that frame up.
    void BeginJournal();
    // The notification of a send to the service, whose "Open" shows the item signed in.
    void AnnounceSent(const QString& projectName, const QString& itemId);
    // Keeps the list the service has just given, for the openings that cannot load one.
    void KeepProjectList();
    // The list could not be loaded (result `code`): the kept one, marked, and the local
    // targets take its place, and the user is told once.
    void OfferKeptProjectList(int code);

    EditorParts m_parts;
    IEditorToolbar* m_pToolbar = nullptr; // destroyed, not deleted: it deletes itself
    CDrawingWnd m_canvas;
    std::unique_ptr<CPicture> m_pPicture;
    EditorState m_state = EditorState::Idle;
    // The list is loaded after the first frame: a request to the service must not keep the
    // user from seeing the capture. The timer fires at once after the canvas's first paint,
    // or after a while if no paint comes.
    QTimer m_projectListTimer;
    // Runs while the editor is closed; at its end the window is released.
    QTimer m_idleTimer;
    bool m_bProjectListPending = false;
    // The failure of loading the list before the capture (nobody had signed in): the
    // project-list step takes it instead of asking the service again.
    std::optional<int> m_nOpeningLoad;
    ProjectListCache m_projectCache;
    // Close and "E&xit" asked for while a send borrows the picture: done after it returns.
    bool m_bCloseAfterSend = false;
    bool m_bExitAfterSend = false;
    // The user was told that this capture's session cannot be written.
    bool m_bJournalFailureTold = false;
    QDateTime m_capturedAt;
    // Typing is no settled edit, but a note typed into for long is kept a moment after
    // the typing pauses.
    QTimer m_noteJournalTimer;
};
