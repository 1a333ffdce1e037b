// The editor window's kept sessions: journaling the open editor, reopening a session, and
// the tray's "Recent Captures".
#include "app/tray_menu.h"
#include "editor/journal/session_journal.h"
#include "editor/journal/session_store.h"
#include "editor/model/picture.h"
#include "editor/model/tool.h"
#include "editor/note_edit.h"
#include "editor_window/full_screen_dlg.h"
#include "editor_window/recent_captures_menu.h"
#include "platform/notify/notifier.h"
#include "ui/messages.h"

#include <QAction>
#include <QMenu>

namespace {

const QString kTitle = QStringLiteral("Quorvel");

bool IsDrawingTool(int t)
{
    return t == tool::Pen || t == tool::Highlighter || t == tool::Box || t == tool::Note;
}

} // namespace

void CFullScreenDlg::JournalEdit()
{
    if (!m_parts.journal || !m_pPicture) {
        return;
    }
    // A note open for typing is kept with what it shows so far.
    const CNote* open =
        m_canvas.NoteEdit() && m_canvas.NoteEdit()->isVisible() ? m_canvas.EditNote() : nullptr;
    m_parts.journal->Record(*m_pPicture, open,
                            open ? m_canvas.NoteEdit()->toPlainText() : QString());
}

void CFullScreenDlg::BeginJournal()
{
    // A reopened session goes on in its own journal.
    if (m_parts.journal && m_pPicture && m_parts.journal->Current().isEmpty()) {
        m_parts.journal->Begin(*m_pPicture, m_capturedAt);
        JournalEdit(); // what was drawn before the first frame
    }
}

void CFullScreenDlg::OnJournalFailed(const QString& problem)
{
    // Said once for each capture: the editor goes on, but what is drawn may not be kept.
    if (m_bJournalFailureTold) {
        return;
    }
    m_bJournalFailureTold = true;
    INotifier::Message message;
    message.title = kTitle;
    message.body =
        QStringLiteral("Quorvel cannot keep this capture for reopening later: %1.").arg(problem);
    Notifier().Notify(message);
}

void CFullScreenDlg::ReopenCapture(const QString& session)
{
    if (m_state == EditorState::Sending) {
        Messages().Show(QStringLiteral("Quorvel is still sending your picture.  Please wait "
                                       "until it has been sent, then reopen the capture."),
                        kTitle, IMessages::Icon::Information, IMessages::Buttons::Ok);
        return;
    }
    if (m_state != EditorState::Idle) {
        // One editor at a time: the one open comes forward, with its own picture.
        raise();
        activateWindow();
        return;
    }
    if (!m_parts.sessions || RefusedWhileWaiting()) {
        return;
    }
    QString id = session;
    if (id.isEmpty()) {
        const std::vector<CSessionStore::Entry> recent = m_parts.sessions->List();
        if (recent.empty()) {
            m_parts.messages->Show(QStringLiteral("There is no capture to reopen."), kTitle,
                                   IMessages::Icon::Information, IMessages::Buttons::Ok);
            return;
        }
        id = recent.front().id;
    }
    m_state = EditorState::Opening;
    m_idleTimer.stop();
    if (m_parts.journal) {
        m_parts.journal->Flush(); // the editor's last state, if it has only just closed
    }
    // The markups render while the image is read, on threads of their own.
    CSessionStore::Opened opened =
        m_parts.sessions->Open(id, [this](CPicture& picture) { m_canvas.PrepareLayer(picture); });
    const QString when = opened.captured.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!opened.picture) {
        m_state = EditorState::Idle;
        m_parts.messages->Show(
            QStringLiteral("The capture of %1 cannot be reopened: %2.").arg(when, opened.problem),
            kTitle, IMessages::Icon::Exclamation, IMessages::Buttons::Ok);
        return;
    }
    m_pPicture = std::move(opened.picture);
    const int kept = m_pPicture->m_nTool;
    m_canvas.ShowPicture(m_pPicture.get());
    m_canvas.SetTool(IsDrawingTool(kept) ? kept : int(tool::Highlighter));
    OpenEditor();
    if (m_parts.journal) {
        m_parts.journal->Resume(id, *m_pPicture);
    }
    if (!opened.complete) {
        m_parts.messages->Show(QStringLiteral("Only part of the capture of %1 could be "
                                              "reopened: %2.  What was drawn before is back.")
                                   .arg(when, opened.problem),
                               kTitle, IMessages::Icon::Exclamation, IMessages::Buttons::Ok);
    }
}

void CFullScreenDlg::ClearRecentCaptures()
{
    if (m_parts.journal) {
        m_parts.journal->ClearOthers(); // the open editor's session stays
        m_parts.journal->Flush();
    } else if (m_parts.sessions) {
        m_parts.sessions->Clear();
    }
}

void CFullScreenDlg::PrepareRecentCaptures(QMenu* recent)
{
    if (m_parts.journal) {
        m_parts.journal->Flush(); // an editor closed just now is listed too
    }
    const std::vector<CSessionStore::Entry> entries =
        m_parts.sessions ? m_parts.sessions->List() : std::vector<CSessionStore::Entry>();
    recent_captures_menu::Fill(recent, entries, [this](const QString& id) { ReopenCapture(id); });
    if (QAction* last = TrayMenu() ? tray_menu::FindCommand(TrayMenu(), kCmdReopenLast) : nullptr) {
        last->setEnabled(!entries.empty());
    }
}
