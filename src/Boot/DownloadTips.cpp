/*
 * Runs the prompt from binding to answer: the constructor hooks up the buttons, Show reveals the
 * panel and suspends its caller on a completion source, and a click completes that source.
 * Confirming then hides the panel, while cancelling releases it and quits the application.
 */
#include "Boot/DownloadTips.h"

#include "Boot/WindowNodes.h"
#include "engine/app/Application.h"

namespace Ostrin::RunTime::Boot {
namespace {
constexpr const char* kMessageHead = "您当前正在使用移动网络，预计消耗";
constexpr const char* kMessageTail = " 流量，建议使用WiFi网络进行下载，以获得更好的体验";
}  // namespace

DownloadTips::DownloadTips(engine::GameObject& panel) : go(&panel) {
    const engine::Transform& root = panel.transform();
    text_content = &FindNodeComponent<engine::RichTextLabel>(root, "text_content", "RichTextLabel");
    btn_confirm = &FindNodeComponent<engine::Button>(root, "root_btn/btn_downLoad", "Button");
    btn_cancel = &FindNodeComponent<engine::Button>(root, "root_btn/btn_exit", "Button");
    // The listeners capture this, so their ids are kept for the destructor to take them off again.
    confirmListener = btn_confirm->onClick.AddListener([this] { OnBtnConfirmClick(); });
    cancelListener = btn_cancel->onClick.AddListener([this] { OnBtnCancelClick(); });
    panel.SetActive(false);
}

DownloadTips::~DownloadTips() {
    // The panel may outlive the prompt until the end of the frame: no click may reach it.
    if (btn_confirm) btn_confirm->onClick.RemoveListener(confirmListener);
    if (btn_cancel) btn_cancel->onClick.RemoveListener(cancelListener);
}

engine::Task<bool> DownloadTips::Show(std::string totalDownloadBytes) {
    if (go) go->SetActive(true);
    engine::CompletionSource<bool> choice;
    // Stored before the wait starts, so that the click handlers have something to complete.
    choiceCompletionSource = choice;
    if (text_content) text_content->SetText(kMessageHead + totalDownloadBytes + kMessageTail);
    co_return co_await choice;
}

void DownloadTips::OnBtnConfirmClick() {
    // The awaiting caller resumes inside the completion and may destroy this prompt.
    const std::weak_ptr<bool> alive = alive_;
    if (choiceCompletionSource) choiceCompletionSource->TrySetResult(true);
    if (!alive.expired() && go) go->SetActive(false);
}

void DownloadTips::OnBtnCancelClick() {
    // Taken before the completion, because alive_ itself may be gone afterwards. Quit stands
    // outside the check: it needs no member and has to happen even if the caller destroyed the
    // prompt.
    const std::weak_ptr<bool> alive = alive_;
    if (choiceCompletionSource) choiceCompletionSource->TrySetResult(false);
    if (!alive.expired()) Release();
    engine::Application::Quit();
}

// Empties the references, so that the destructor and the null checks elsewhere skip the panel from
// then on. The panel is neither hidden nor destroyed here.
void DownloadTips::Release() {
    if (btn_confirm) btn_confirm->onClick.RemoveAllListeners();
    if (btn_cancel) btn_cancel->onClick.RemoveAllListeners();
    go.reset();
    text_content.reset();
    btn_confirm.reset();
    btn_cancel.reset();
}

}  // namespace Ostrin::RunTime::Boot
