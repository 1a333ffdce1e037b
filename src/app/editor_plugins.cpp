#include "app/editor_plugins.h"

#include "delivery/send_dispatcher.h"
#include "editor/caption_prompt.h"

namespace {

// Until delivery is part of the program every send counts as cancelled by the user, which
// brings the editor back without a message.
class NoDelivery : public ISendDispatcher
{
public:
    int SendToProject(CInetComm*, const QString&, const QString&, const std::vector<CPicture*>*,
                      const QString&, CProject*, const CProductVersion*) override
    {
        return 3;
    }
};

} // namespace

EditorPlugins::EditorPlugins() = default;
EditorPlugins::~EditorPlugins() = default;
EditorPlugins::EditorPlugins(EditorPlugins&&) noexcept = default;
EditorPlugins& EditorPlugins::operator=(EditorPlugins&&) noexcept = default;

EditorPlugins MakeEditorPlugins(Profile& /*profile*/, IMessages& /*messages*/)
{
    EditorPlugins plugins;
    // The toolbar (a factory of CFSToolbar), the caption dialog (CMessageDlg) and the send
    // dispatcher are plugged in here as they become part of the program.
    plugins.sender = std::make_unique<NoDelivery>();
    return plugins;
}
