#include "app/editor_plugins.h"

#include "delivery/delivery.h"
#include "delivery/save_file_dialog.h"
#include "editor/caption_prompt.h"
#include "editor/fs_toolbar.h"
#include "editor/message_dlg.h"

namespace {

// The caption dialog behind the editor's caption question.
class MessageDlgCaption : public ICaptionPrompt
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

// Delivery with the real save dialog; it keeps the dialog object alive with itself.
class ProgramDelivery : public ISendDispatcher
{
public:
    explicit ProgramDelivery(IMessages& messages)
        : m_delivery([&] {
              DeliveryContext context;
              context.messages = &messages;
              context.saveDialog = &m_saveDialog;
              return context;
          }())
    {
    }

    int SendToProject(CInetComm* comm, const QString& subject, const QString& description,
                      const std::vector<CPicture*>* pictures, const QString& attachmentPath,
                      CProject* project, const CProductVersion* version) override
    {
        return m_delivery.SendToProject(comm, subject, description, pictures, attachmentPath,
                                        project, version);
    }

private:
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
    plugins.caption = std::make_unique<MessageDlgCaption>();
    return plugins;
}
