/*
 * Supplies the concrete pieces the editor window works with through interfaces: a caption prompt,
 * a prompt after a failed send, and the delivery of a capture. MakeEditorPlugins builds one of
 * each and hands them over in a struct that owns them, together with the factory for the toolbar.
 * The two prompts keep no state and run a modal box per call. The delivery object keeps its state
 * in the wrapped CDelivery, so what is asked after a send, such as LastItemId or Kept, must go to
 * the same object that sent.
 */
#include "app/editor_plugins.h"

#include "delivery/delivery.h"
#include "delivery/save_file_dialog.h"
#include "editor/fs_toolbar.h"
#include "editor/message_dlg.h"
#include "editor_window/caption_prompt.h"
#include "editor_window/send_failure_prompt.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

// The caption of the targets that post one, asked in the caption dialog.
class CaptionDialogPrompt : public ICaptionPrompt
{
public:
    std::optional<QString> AskCaption(QWidget* parent) override
    {
        CMessageDlg dialog(parent);
        // Cancelling gives nullopt, while accepting an empty text gives an empty string, so the
        // caller can tell "no send" from "no caption".
        if (dialog.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        return dialog.m_strMessage;
    }
};

// The three ways on after a failed send, in a box of their own.
class BoxSendFailurePrompt : public ISendFailurePrompt
{
public:
    Choice AskAfterFailure(QWidget* parent, const QString& text) override
    {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Quorvel"),
                        text + QStringLiteral("\n\nThe screenshot is kept in the outbox."),
                        QMessageBox::NoButton, parent);
        QPushButton* again = box.addButton(QStringLiteral("Try Again"), QMessageBox::AcceptRole);
        QPushButton* keep =
            box.addButton(QStringLiteral("Keep in Outbox"), QMessageBox::DestructiveRole);
        QPushButton* back =
            box.addButton(QStringLiteral("Back to Editor"), QMessageBox::RejectRole);
        box.setDefaultButton(again);
        // Escape, or closing the box, counts as this button, so dismissing the question neither
        // sends again nor leaves the editor.
        box.setEscapeButton(back);
        box.exec();
        if (box.clickedButton() == again) {
            return Choice::TryAgain;
        }
        // Whatever is not one of the other two buttons ends as BackToEditor.
        return box.clickedButton() == keep ? Choice::KeepInOutbox : Choice::BackToEditor;
    }
};

// Delivery with the program's own save dialog; the dispatcher borrows it, so both live
// in one object.
class ProgramDelivery : public ISendDispatcher
{
public:
    ProgramDelivery(IMessages& messages, COutboxStore* outbox)
        : m_delivery(MakeContext(messages, m_saveDialog, outbox))
    {
    }

    int SendToProject(CInetComm* comm, const QString& subject, const QString& description,
                      const std::vector<CPicture*>* pictures, const QString& attachmentPath,
                      CProject* project, const CProductVersion* version) override
    {
        // The caller keeps ownership of the pointers; they are passed on as they are.
        return m_delivery.SendToProject(comm, subject, description, pictures, attachmentPath,
                                        project, version);
    }
    QString LastItemId() const override { return m_delivery.LastItemId(); }
    bool Kept() const override { return m_delivery.Kept(); }
    int SendKeptAgain(CInetComm* comm) override { return m_delivery.SendKeptAgain(comm); }
    void LeaveKept() override { m_delivery.LeaveKept(); }
    void DropKept() override { m_delivery.DropKept(); }

private:
    static DeliveryContext MakeContext(IMessages& messages, QtSaveFileDialog& saveDialog,
                                       COutboxStore* outbox)
    {
        // The context holds plain pointers, so the messages, the dialog and the outbox must
        // outlive the delivery built from it.
        DeliveryContext context;
        context.outbox = outbox;
        context.messages = &messages;
        context.saveDialog = &saveDialog;
        return context;
    }

    // Must stay declared before m_delivery: members are built in this order and destroyed in
    // reverse, so the dialog exists for as long as the delivery points to it.
    QtSaveFileDialog m_saveDialog;
    CDelivery m_delivery;
};

} // namespace

// Defined here and not in the header, because the unique_ptr members need the complete interface
// types to delete them, and the header just declares those names.
EditorPlugins::EditorPlugins() = default;
EditorPlugins::~EditorPlugins() = default;
EditorPlugins::EditorPlugins(EditorPlugins&&) noexcept = default;
EditorPlugins& EditorPlugins::operator=(EditorPlugins&&) noexcept = default;

EditorPlugins MakeEditorPlugins(Profile& /*profile*/, IMessages& messages, COutboxStore* outbox)
{
    EditorPlugins plugins;
    plugins.toolbars = CFSToolbar::Factory();
    plugins.sender = std::make_unique<ProgramDelivery>(messages, outbox);
    plugins.failure = std::make_unique<BoxSendFailurePrompt>();
    plugins.caption = std::make_unique<CaptionDialogPrompt>();
    return plugins;
}
