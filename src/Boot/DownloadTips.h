#pragma once
#include <memory>
#include <optional>
#include <string>

#include "engine/core/CompletionSource.h"
#include "engine/core/Event.h"
#include "engine/core/Task.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Ref.h"
#include "engine/ui/Button.h"
#include "engine/ui/RichTextLabel.h"

namespace Ostrin::RunTime::Boot {

// The prompt before a download over mobile data: a panel of the boot window with a
// message, a download button and a quit button. Main thread only.
class DownloadTips {
public:
    // Binds the panel's children "text_content", "root_btn/btn_downLoad" and
    // "root_btn/btn_exit", listens to both buttons and hides the panel.
    explicit DownloadTips(engine::GameObject& go);
    ~DownloadTips();
    DownloadTips(const DownloadTips&) = delete;
    DownloadTips& operator=(const DownloadTips&) = delete;

    // Shows the panel with the size text of the download (unit included) and answers
    // the player's choice: true to download, false to quit.
    engine::Task<bool> Show(std::string totalDownloadBytes);
    // Removes every listener of both buttons and lets go of the panel.
    void Release();

private:
    void OnBtnConfirmClick();
    void OnBtnCancelClick();

    engine::Ref<engine::GameObject> go;
    engine::Ref<engine::RichTextLabel> text_content;
    engine::Ref<engine::Button> btn_confirm;
    engine::Ref<engine::Button> btn_cancel;
    std::optional<engine::CompletionSource<bool>> choiceCompletionSource;

    engine::Event<>::ListenerId confirmListener = 0;
    engine::Event<>::ListenerId cancelListener = 0;
    // Expires with the prompt: a click handler checks it after resuming the caller.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace Ostrin::RunTime::Boot
