/*
 * Runs the single update notice from creation to destruction. A show call records the kind and
 * enters PrepareWindow, which sets up the buttons and, given an address, starts the text request
 * on the boot driver. The answer arrives in OnGetUpdateTipsCallback, which shows the window or
 * closes it. A click completes the pending choice, if there is one, and then closes. CloseWindow
 * gives up the shared instance, so methods that run on past it hold a reference of their own.
 */
#include "Boot/GameUpdateTipsWindow.h"

#include <stdexcept>

#include "Boot/BIReporter/JsonBIReporter.h"
#include "Boot/Booter.h"
#include "Boot/ChannelInfo.h"
#include "Boot/GameStep.h"
#include "Boot/WindowNodes.h"
#include "engine/app/Application.h"
#include "engine/core/ProcessState.h"
#include "engine/net/WebRequest.h"

namespace Ostrin::RunTime::Boot {
namespace {

constexpr const char* kTemplateName = "GameUpdateTipsWindow";
constexpr const char* kCloseCaption = "关闭";
constexpr const char* kDownloadCaption = "前往下载";
constexpr const char* kFallbackNotice = "发现新的客户端版本，是否前往更新？";

constexpr std::int32_t kStepUpdateConfirmed = 201;
}  // namespace

GameUpdateTipsWindow& GameUpdateTipsWindow::instance() {
    // A static initialiser runs once, so the reset is registered a single time however often the
    // window is closed and rebuilt.
    static const bool registered = (engine::RegisterProcessReset([] { _instance.reset(); }), true);
    (void)registered;
    if (!_instance) {
        // The constructor is private, which rules out std::make_shared.
        _instance.reset(new GameUpdateTipsWindow());
        _instance->LoadWindow();
    }
    return *_instance;
}

void GameUpdateTipsWindow::LoadWindow() {
    window = &InstantiateWindow(kTemplateName, BootUiRoot());
    const engine::Transform& root = window->transform();
    c_text_content =
        &FindNodeComponent<engine::RichTextLabel>(root, "Content/Scroll/Viewport/Content/text_content", "RichTextLabel");
    btn_confirm = &FindNodeComponent<engine::Button>(root, "Content/hGrid/btn_agree", "Button");
    btn_cancel = &FindNodeComponent<engine::Button>(root, "Content/hGrid/btn_refuse", "Button");
    go_btnCancel = &btn_cancel->gameObject();
    text_btnConfirm = &FindNodeComponent<engine::RichTextLabel>(btn_confirm->transform(), "text", "RichTextLabel");

    confirmListener = btn_confirm->onClick.AddListener([this] { OnBtnConfirmClick(); });
    cancelListener = btn_cancel->onClick.AddListener([this] { OnBtnCancelClick(); });
    // Stays hidden until there is a text to show.
    window->SetActive(false);
}

engine::Task<bool> GameUpdateTipsWindow::ShowWindow(GameUpdateType updateType) {
    _updateType = updateType;
    engine::CompletionSource<bool> choice;
    choiceCompletionSource = choice;
    PrepareWindow();
    // Awaits the local choice rather than the member, since closing the window can release this
    // object during the wait.
    co_return co_await choice;
}

void GameUpdateTipsWindow::ShowWindowOnly(GameUpdateType updateType) {
    // With no choice stored, the click handlers skip the completion and go on to close the window.
    choiceCompletionSource.reset();
    _updateType = updateType;
    PrepareWindow();
}

void GameUpdateTipsWindow::PrepareWindow() {
    // Only a package notice offers cancel, which quits the application; an asset notice has just
    // the close button.
    go_btnCancel->SetActive(_updateType == GameUpdateType::package);
    const std::string address = ChannelInfo::instance().GetCurUpdateNoticeURL();
    switch (_updateType) {
        case GameUpdateType::asset:
            text_btnConfirm->SetText(kCloseCaption);
            if (address.empty()) {
                // Closing may destroy this object, so no member may be touched after it.
                CloseWindow();
                return;
            }
            break;
        case GameUpdateType::package:
            text_btnConfirm->SetText(kDownloadCaption);
            if (address.empty()) {
                // A package notice still needs the player's decision, so it appears with a
                // built-in text when there is no address to fetch one from.
                c_text_content->SetText(kFallbackNotice);
                window->SetActive(true);
                return;
            }
            break;
        default:
            return;
    }
    Booter* host = Booter::instance();
    if (!host) throw std::runtime_error("GameUpdateTipsWindow: there is no boot driver to host the notice request");
    // The request may outlive the window: its answer reaches the window only while it is there.
    auto onText = [weak = weak_from_this()](bool success, const std::optional<std::string>& data) {
        if (auto self = weak.lock()) self->OnGetUpdateTipsCallback(success, data);
    };
    host->StartRoutine(_HttpRequest_GetText(address, std::move(onText)));
}

// Both parameters are taken by value, because the coroutine may still be running after
// PrepareWindow has returned and its locals are gone.
engine::Task<void> GameUpdateTipsWindow::_HttpRequest_GetText(std::string url, TextCallback callback) {
    auto request = engine::WebRequest::Get(std::move(url));
    request->timeout = kRequestTimeout;
    // Remains empty if sending throws, which leads to the failure branch below.
    std::optional<engine::WebRequestOperation> sent;
    try {
        sent = request->SendWebRequest();
    } catch (const std::invalid_argument&) {
        // An address that is no http(s) URL fails like any other request.
    }
    if (sent) co_await *sent;
    if (sent && request->result() == engine::WebRequestResult::Success) {
        std::string body = request->text();
        // An empty body counts as a failure, although the request itself succeeded.
        const bool success = !body.empty();
        callback(success, body);
    } else {
        callback(false, std::nullopt);
    }
    request->Dispose();
}

void GameUpdateTipsWindow::OnGetUpdateTipsCallback(bool success, const std::optional<std::string>& data) {
    // A shared reference can keep this object alive after its window was closed; a late answer is
    // then dropped.
    if (!window) return;
    const bool hasText = success && data && !data->empty();
    // Uses the kind set by the latest show call, read when the answer arrives. Without a text, an
    // asset notice closes and a package notice falls back to the built-in one.
    switch (_updateType) {
        case GameUpdateType::asset:
            if (!hasText) {
                CloseWindow();
                return;
            }
            c_text_content->SetText(*data);
            window->SetActive(true);
            break;
        case GameUpdateType::package:
            c_text_content->SetText(hasText ? *data : kFallbackNotice);
            window->SetActive(true);
            break;
        default:
            break;
    }
}

void GameUpdateTipsWindow::OnBtnConfirmClick() {
    // The awaiting caller resumes inside the completion; this object stays until the end.
    const auto keep = shared_from_this();
    if (_updateType == GameUpdateType::package) {
        JsonBIReporter::Instance().Track("base_001", "device", GameStep{kStepUpdateConfirmed});
    }
    if (choiceCompletionSource) choiceCompletionSource->TrySetResult(true);
    CloseWindow();
}

void GameUpdateTipsWindow::OnBtnCancelClick() {
    // Keeps this object alive through the completion and CloseWindow. The caller gets its answer
    // before the application is told to quit.
    const auto keep = shared_from_this();
    if (choiceCompletionSource) choiceCompletionSource->TrySetResult(false);
    CloseWindow();
    engine::Application::Quit();
}

void GameUpdateTipsWindow::CloseAssetTipsIfOpen() {
    if (window) CloseWindow();
}

void GameUpdateTipsWindow::CloseWindow() {
    // Makes a second close harmless: a caller resumed by a click may already have closed the
    // window before the handler does.
    if (!window || !_instance) return;
    // _instance may be the last owner; without this reference, resetting it would destroy the
    // object inside its own method.
    const auto keep = shared_from_this();
    // The listeners hold a bare this, so they come off before the object can go.
    if (btn_confirm) btn_confirm->onClick.RemoveListener(confirmListener);
    if (btn_cancel) btn_cancel->onClick.RemoveListener(cancelListener);
    engine::Object::Destroy(window.get());
    window.reset();
    // The next call of instance() builds a new window.
    _instance.reset();
}

}  // namespace Ostrin::RunTime::Boot
