/*
 * Builds the boot screen from its template and plays the opening as a chain of routines: video,
 * logo, health notice, with Version as the final phase. curPhase_ links that chain to the boot
 * flow, which starts it with SetStage and then waits in WaitToVersionPhase. The routines run on
 * the frame loop and may wake after DestroyWindow, so each takes a strong pointer through Alive,
 * drops it before waiting and asks again afterwards. Fades and text setters work on the nodes that
 * LoadWindow looked up.
 */
#include "Boot/BootWindow.h"

#include "Boot/BootLanguageMgr.h"
#include "Boot/RSSMgr.h"
#include "Boot/VersionMgr.h"
#include "Boot/VideoTool.h"
#include "Boot/WindowNodes.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/ProcessState.h"
#include "engine/core/Wait.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Slider.h"

namespace Ostrin::RunTime::Boot {
namespace {

constexpr std::int32_t kVersionLineKey = -366715712;
constexpr std::int32_t kVersionPairLineKey = -518024739;
constexpr const char* kTemplateName = "BootWindow";
constexpr const char* kClipName = "logo";

// The phase routines are stepped by the frame loop itself, not by a component: they
// outlive the window and check it after every wait.
engine::RoutineHost& PhaseHost() { return engine::FrameLoop::Current().routines(); }

}  // namespace

BootWindow& BootWindow::instance() {
    static const bool registered = (engine::RegisterProcessReset([] { _instance.reset(); }), true);
    (void)registered;
    if (!_instance) {
        _instance.reset(new BootWindow());
        _instance->LoadWindow();
    }
    return *_instance;
}

void BootWindow::LoadWindow() {
    if (isInited) return;
    uiRoot = &BootUiRoot();
    window = &InstantiateWindow(kTemplateName, *uiRoot);
    const engine::Transform& root = window->transform();

    auto& canvas = FindNodeComponent<engine::Canvas>(root, "", "Canvas");
    canvas.worldCamera = &FindNodeComponent<engine::Camera>(*uiRoot, "UICamera", "Camera");
    canvas.renderMode = engine::RenderMode::ScreenSpaceCamera;
    auto& layout = FindNodeComponent<engine::RectTransform>(root, "", "RectTransform");
    layout.anchorMin = {0, 0};
    layout.anchorMax = {1, 1};
    layout.pivot = {0.5f, 0.5f};

    go_def = &FindNode(root, "go_def");
    const engine::Transform& def = go_def->transform();
    cg_background = &FindNodeComponent<engine::CanvasGroup>(def, "Background", "CanvasGroup");
    text_version = &FindNodeComponent<engine::RichTextLabel>(def, "Background/Text_version", "RichTextLabel");
    _progressBar.cg = &FindNodeComponent<engine::CanvasGroup>(def, "ProgressBar", "CanvasGroup");
    _progressBar.spr_bar = &FindNodeComponent<engine::Slider>(def, "ProgressBar/Content/Progress", "Slider");
    _progressBar.text_percent =
        &FindNodeComponent<engine::RichTextLabel>(def, "ProgressBar/Content/text_percent", "RichTextLabel");
    _progressBar.text_info =
        &FindNodeComponent<engine::RichTextLabel>(def, "ProgressBar/Content/text_info", "RichTextLabel");
    // SetStatus and the progress bar share this one label, so whichever writes last decides the
    // text shown.
    text_status = &FindNodeComponent<engine::RichTextLabel>(def, "ProgressBar/Content/Text_status", "RichTextLabel");
    _progressBar.text_status = text_status;
    _downloadTips = std::make_unique<DownloadTips>(FindNode(root, "go_downloadTips"));
    go_Logo = &FindNode(root, "go_Logo");
    cg_logoIcon = &FindNodeComponent<engine::CanvasGroup>(go_Logo->transform(), "logo_icon", "CanvasGroup");
    cg_logoIcon->SetAlpha(0);
    go_video = &FindNode(root, "go_video");
    img_video = &FindNodeComponent<engine::RawImage>(go_video->transform(), "rt", "RawImage");

    // Uses img_video, so it must follow the lookup above. The image then stays transparent until
    // the video callback in ShowCG makes it opaque.
    SetVideoAlpha(0);
    clip = engine::VideoClip::Load(kClipName);
    go_health = &FindNode(root, "go_health");

    text_version->SetText(BootLanguageMgr::Instance().GetFormat(kVersionLineKey, {VersionMgr::instance().GetVersionStr(), ""}));
    FindNodeComponent<engine::CanvasGroup>(go_health->transform(), "", "CanvasGroup").SetAlpha(0);
    _progressBar.text_info->SetText("");

    go_def->SetActive(false);
    go_video->SetActive(false);
    go_health->SetActive(false);
    go_Logo->SetActive(false);
    window->SetActive(false);
    isInited = true;
}

// Both tests are needed: a caller holding shared_from_this() keeps the object alive past
// DestroyWindow, but window is empty by then, and lock() alone would let a routine touch destroyed
// nodes.
std::shared_ptr<BootWindow> BootWindow::Alive(const std::weak_ptr<BootWindow>& weak) {
    auto self = weak.lock();
    return self && self->window ? self : nullptr;
}

void BootWindow::ShowWindow() {
    if (window) window->SetActive(true);
    curPhase_ = BootPhase::CG;
}

// CG, Logo and Health start a routine; a phase such as Version is just recorded, which is enough
// to end WaitToVersionPhase. A repeated call for a running phase starts a second routine beside
// the first.
void BootWindow::SetStage(BootPhase phase) {
    curPhase_ = phase;
    switch (phase) {
        case BootPhase::CG:
            PhaseHost().StartRoutine(ShowCG(weak_from_this()));
            break;
        case BootPhase::Logo:
            PhaseHost().StartRoutine(ShowLogo(weak_from_this()));
            break;
        case BootPhase::Health:
            PhaseHost().StartRoutine(ShowHealthInfo(weak_from_this()));
            break;
        default:
            break;
    }
}

engine::Task<void> BootWindow::WaitToVersionPhase() {
    // A window object that is gone never reaches Version.
    auto reached = [weak = weak_from_this()] {
        // The pointer is held for one check at a time, so waiting does not keep the window object
        // alive.
        auto self = weak.lock();
        return self && self->curPhase_ == BootPhase::Version;
    };
    co_await engine::WaitUntil(reached);
}

void BootWindow::SetStatus(const std::string& t) {
    if (text_status) text_status->SetText(t);
}

engine::Task<void> BootWindow::DoBGFade(float a, float t) {
    engine::Tween fade = engine::DOFade(*cg_background, a, t);
    co_await fade;
}

engine::Task<void> BootWindow::DoProgressBarFade(float a, float t) {
    engine::Tween fade = engine::DOFade(*_progressBar.cg, a, t);
    co_await fade;
}

void BootWindow::SetVideoAlpha(float alpha) {
    // A fade still running on the image would overwrite the colour at its next step, so it is
    // stopped first.
    engine::DOKill(*img_video);
    img_video->color = {1, 1, 1, alpha};
}

void BootWindow::SetVersion() {
    WriteVersionLine(VersionMgr::instance().localVersion(), &VersionMgr::GetVersionStr);
}

void BootWindow::SetCodeVersion() {
    WriteVersionLine(RSSMgr::instance().codeVersionStr(), &VersionMgr::GetCodeVersionStr);
}

// The second text is passed as a member function and asked for only when first is not empty. With
// "1.2" and "1.3" the pair line gets {"1.2", "", "1.3", ""}; if either is empty, the single line
// is written with first.
void BootWindow::WriteVersionLine(const std::string& first, std::string (VersionMgr::*second)() const) {
    if (!first.empty()) {
        const std::string remote = (VersionMgr::instance().*second)();
        if (!remote.empty()) {
            text_version->SetText(BootLanguageMgr::Instance().GetFormat(kVersionPairLineKey, {first, "", remote, ""}));
            return;
        }
    }
    text_version->SetText(BootLanguageMgr::Instance().GetFormat(kVersionLineKey, {first, ""}));
}

engine::Task<bool> BootWindow::ShowDownloadTips(std::string totalDownloadBytes) {
    engine::Task<bool> choice = _downloadTips->Show(std::move(totalDownloadBytes));
    co_return co_await choice;
}

void BootWindow::CloseWindow() {
    if (window) window->SetActive(false);
}

void BootWindow::DestroyWindow() {
    if (!isInited) return;
    // Clearing the instance may drop the last owner of this object.
    const auto keep = shared_from_this();
    clip.reset();
    // Waiting routines recognise a destroyed window by its empty reference, so that is cleared
    // right after the scene object is destroyed. Dropping _instance lets the next instance() build
    // a new window, while keep holds this object until isInited has been written.
    engine::Object::Destroy(window.get());
    window.reset();
    _instance.reset();
    isInited = false;
}

void BootWindow::SetCanvasCamera(engine::Camera* camera) {
    FindNodeComponent<engine::Canvas>(window->transform(), "", "Canvas").worldCamera = camera;
}

engine::Task<void> BootWindow::ShowCG(std::weak_ptr<BootWindow> weak) {
    constexpr std::int32_t kWidth = 1920, kHeight = 1080;
    auto self = Alive(weak);
    if (!self) co_return;
    // Shared with the completion callback, which may run after this routine has ended.
    auto isPlaying = std::make_shared<bool>(false);
    // LoadWindow has already tried this load. An empty clip gets another attempt here, and if that
    // fails too, the exception ends the opening before the logo.
    if (!self->clip) self->clip = engine::VideoClip::Load(kClipName);
    if (!self->clip) throw std::runtime_error("BootWindow: the opening video 'logo' cannot be loaded");
    self->go_video->SetActive(true);
    self->img_video->texture.reset();
    auto& tool = self->img_video->gameObject().AddComponent<VideoTool>();
    engine::Ref<VideoTool> toolRef = &tool;
    *isPlaying = true;
    // Captures the weak pointer, because a strong one would keep the window object alive for as
    // long as the callback is stored. It takes over the player's target texture, if there is one,
    // before making the image opaque.
    auto onFirstFrame = [weak](engine::VideoPlayer* player) {
        auto window = Alive(weak);
        if (!window) return;
        if (player && player->targetTexture) window->img_video->texture = player->targetTexture;
        window->SetVideoAlpha(1);
    };
    auto onComplete = [isPlaying] { *isPlaying = false; };
    // isPlaying is already true here, so a completion reported during this call is not overwritten
    // and the loop below ends at once.
    self->img_video->texture = tool.PlayOnRT(self->clip, false, kWidth, kHeight, float(self->clip->length()), 1, 1,
                                            onFirstFrame, onComplete, 1);
    // Held across the waits, this pointer would keep the object alive after DestroyWindow.
    self.reset();

    // The tool goes with the window: a window destroyed meanwhile ends the wait.
    while (*isPlaying) {
        co_await engine::NextFrame();
        if (!Alive(weak)) co_return;
    }
    co_await engine::Delay(0.1);

    if (!(self = Alive(weak))) co_return;
    // The reference is tested because the component can be destroyed while this routine waits.
    if (toolRef) toolRef->OnRelease();
    self->img_video->texture.reset();
    self->SetVideoAlpha(0);
    self->go_video->SetActive(false);
    self->curPhase_ = BootPhase::Logo;
    PhaseHost().StartRoutine(ShowLogo(weak));
}

// Takes about 2.5 seconds: 0.5 of fade in, 1.5 at full alpha and 0.5 of fade out. If the window is
// gone after a wait, the routine ends and Health is not started.
engine::Task<void> BootWindow::ShowLogo(std::weak_ptr<BootWindow> weak) {
    auto self = Alive(weak);
    if (!self) co_return;
    self->go_Logo->SetActive(true);
    engine::DOKill(*self->cg_logoIcon);
    self->cg_logoIcon->SetAlpha(0);
    engine::Tween fadeIn = engine::DOFade(*self->cg_logoIcon, 1, kLogoFadeDuration);
    self.reset();
    co_await fadeIn;

    if (!Alive(weak)) co_return;
    co_await engine::Delay(kLogoShowDuration);

    if (!(self = Alive(weak))) co_return;
    engine::Tween fadeOut = engine::DOFade(*self->cg_logoIcon, 0, kLogoFadeDuration);
    self.reset();
    co_await fadeOut;

    if (!(self = Alive(weak))) co_return;
    self->go_Logo->SetActive(false);
    self->SetStage(BootPhase::Health);
}

// Takes about 2.5 seconds: the first wait of 2.0 includes the 0.5 fade in, leaving 1.5 at full
// alpha, and 0.5 of fade out follows. The fades are not awaited; the delays alone set the pace.
engine::Task<void> BootWindow::ShowHealthInfo(std::weak_ptr<BootWindow> weak) {
    constexpr float kFade = 0.5f;
    constexpr float kShown = 2.0f;  // from the start of the fade in
    auto self = Alive(weak);
    if (!self) co_return;
    self->go_health->transform().localScale = {1, 1, 1};
    self->go_health->SetActive(true);
    auto* group = &FindNodeComponent<engine::CanvasGroup>(self->go_health->transform(), "", "CanvasGroup");
    group->SetAlpha(0);
    engine::DOFade(*group, 1, kFade);
    self.reset();
    co_await engine::Delay(kShown);

    if (!(self = Alive(weak))) co_return;
    self->go_video->SetActive(false);
    // The default page is switched on before the fade out, so it is already active while the
    // notice disappears.
    self->go_def->SetActive(true);
    // The plain pointer from before the wait may no longer be valid, so the group is looked up
    // again after the window check.
    group = &FindNodeComponent<engine::CanvasGroup>(self->go_health->transform(), "", "CanvasGroup");
    engine::DOFade(*group, 0, kFade);
    self.reset();
    co_await engine::Delay(kFade);

    if (!(self = Alive(weak))) co_return;
    self->go_health->SetActive(false);
    // Ends the opening: WaitToVersionPhase sees this value at its next check and lets the boot go
    // on.
    self->curPhase_ = BootPhase::Version;
}

}  // namespace Ostrin::RunTime::Boot
