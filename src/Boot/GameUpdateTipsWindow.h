#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Boot/GameUpdateType.h"
#include "engine/core/CompletionSource.h"
#include "engine/core/Event.h"
#include "engine/core/Task.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Ref.h"
#include "engine/ui/Button.h"
#include "engine/ui/RichTextLabel.h"

namespace ostrin::test {
struct BootTestAccess;
}

namespace Ostrin::RunTime::Boot {

// The update notice: its text comes from the channel configuration's update-notice
// address, fetched by a GET that the boot driver hosts. The window is built hidden from
// the template "GameUpdateTipsWindow" under the boot driver's UI root by instance();
// closing destroys it and clears the single instance. Main thread only.
class GameUpdateTipsWindow : public std::enable_shared_from_this<GameUpdateTipsWindow> {
public:
    static GameUpdateTipsWindow& instance();

    // Shows a notice of that kind and answers the player's choice: true on confirm,
    // false on cancel (which also quits).
    engine::Task<bool> ShowWindow(GameUpdateType updateType);
    // Shows a notice of that kind without waiting for an answer.
    void ShowWindowOnly(GameUpdateType updateType);
    void CloseAssetTipsIfOpen();
    void CloseWindow();

    static constexpr int kRequestTimeout = 5;  // seconds

private:
    using TextCallback = std::function<void(bool success, const std::optional<std::string>& data)>;

    friend struct ostrin::test::BootTestAccess;
    GameUpdateTipsWindow() = default;

    void LoadWindow();
    void PrepareWindow();
    // One GET without retry; the callback gets the body, or none when the request failed.
    static engine::Task<void> _HttpRequest_GetText(std::string url, TextCallback callback);
    void OnGetUpdateTipsCallback(bool success, const std::optional<std::string>& data);
    void OnBtnConfirmClick();
    void OnBtnCancelClick();

    static inline std::shared_ptr<GameUpdateTipsWindow> _instance;
    engine::Ref<engine::GameObject> window;
    std::optional<engine::CompletionSource<bool>> choiceCompletionSource;
    engine::Ref<engine::RichTextLabel> c_text_content;
    engine::Ref<engine::Button> btn_confirm;
    engine::Ref<engine::Button> btn_cancel;
    engine::Ref<engine::GameObject> go_btnCancel;
    engine::Ref<engine::RichTextLabel> text_btnConfirm;
    GameUpdateType _updateType = GameUpdateType::asset;

    engine::Event<>::ListenerId confirmListener = 0;
    engine::Event<>::ListenerId cancelListener = 0;
};

}  // namespace Ostrin::RunTime::Boot
