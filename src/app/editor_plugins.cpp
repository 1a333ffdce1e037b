#include "app/editor_plugins.h"

#include "delivery/delivery.h"
#include "delivery/save_file_dialog.h"
#include "editor/fs_toolbar.h"
#include "editor/message_dlg.h"
#include "editor_window/caption_prompt.h"

namespace {

// The caption of the targets that post one, asked in the caption dialog.
class CaptionDialogPrompt : public ICaptionPrompt
{
public:
    std::optional<QString> AskCaption(QWidget* parent) override
    {
        CMessageDlg dialog(parent);
        if (dialog.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        return dialog.m_strMessage;
    }
};

// Delivery with the program's own save dialog; the dispatcher borrows it, so both live
// in one object.
class ProgramDelivery : public ISendDispatcher
{
public:
    explicit ProgramDelivery(IMessages& messages) : m_delivery(MakeContext(messages, m_saveDialog))
    {
    }

    int SendToProject(CInetComm* comm, const QString& subject, const QString& description,
                      const std::vector<CPicture*>* pictures, const QString& attachmentPath,
                      CProject* project, const CProductVersion* version) override
    {
        return m_delivery.SendToProject(comm, subject, description, pictures, attachmentPath,
                                        project, version);
    }
    QString LastItemId() const override { return m_delivery.LastItemId(); }

private:
    static DeliveryContext MakeContext(IMessages& messages, QtSaveFileDialog& saveDialog)
    {
        DeliveryContext context;
        context.messages = &messages;
        context.saveDialog = &saveDialog;
        return context;
    }

    QtSaveFileDialog m_saveDialog;
    CDelivery m_delivery;
};

} // namespace

EditorPlugins::EditorPlugins() = default;
EditorPlugins::~EditorPlugins() = default;
EditorPlugins::EditorPlugins(EditorPlugins&&) noexcept = default;
EditorPlugins& EditorPlugins::operator=(EditorPlugins&&) noexcept = default;

EditorPlugins MakeEditorPlugins(Profile& /*profile*/, IMessages& messages)
{
    EditorPlugins plugins;
    plugins.toolbars = CFSToolbar::Factory();
    plugins.sender = std::make_unique<ProgramDelivery>(messages);
    plugins.caption = std::make_unique<CaptionDialogPrompt>();
    return plugins;
}
