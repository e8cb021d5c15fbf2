#pragma once
#include <memory>
#include <string>

#include "Boot/BootPhase.h"
#include "Boot/DownloadTips.h"
#include "Boot/ProgressBar.h"
#include "Boot/VersionMgr.h"
#include "engine/core/Task.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Ref.h"
#include "engine/ui/Camera.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RichTextLabel.h"
#include "engine/video/VideoClip.h"

namespace ostrin::test {
struct BootTestAccess;
}

namespace Ostrin::RunTime::Boot {

// The screen of the boot: built from the template "BootWindow" under the boot driver's
// UI root, it plays the opening (video, logo, health notice) and then shows its default
// page with the version line and the progress widgets, and carries the mobile-data
// prompt. Main thread only.
//
// The phase routines run on the frame loop's own routines and hold the window weakly:
// once the window has been destroyed, a routine that wakes up ends without touching it.
// A caller that must keep the object across DestroyWindow holds shared_from_this().
class BootWindow : public std::enable_shared_from_this<BootWindow> {
public:
    // The single instance; the first access (and the first after DestroyWindow) makes
    // and builds it, hidden.
    static BootWindow& instance();

    BootPhase curPhase() const { return curPhase_; }

    // Activates the window and sets the phase to CG; starts nothing.
    void ShowWindow();
    // Sets the phase and starts that phase's routine without waiting for it.
    void SetStage(BootPhase phase);
    // Ends once the phase is Version: checked at once, then once a frame.
    engine::Task<void> WaitToVersionPhase();
    void SetStatus(const std::string& t);
    // Fade the background group, or the progress block, to alpha a over t seconds.
    engine::Task<void> DoBGFade(float a, float t);
    engine::Task<void> DoProgressBarFade(float a, float t);
    // The version line from the resource versions, or from the code versions.
    void SetVersion();
    void SetCodeVersion();
    // Shows the mobile-data prompt with the size text and answers the player's choice.
    engine::Task<bool> ShowDownloadTips(std::string totalDownloadBytes);
    // Hides the window; everything stays as it is.
    void CloseWindow();
    // Destroys the window object, unloads the opening video and clears the instance.
    void DestroyWindow();
    void SetCanvasCamera(engine::Camera* camera);

    ProgressBar _progressBar;
    std::unique_ptr<DownloadTips> _downloadTips;

    static constexpr float kLogoFadeDuration = 0.5f;
    static constexpr float kLogoShowDuration = 1.5f;

private:
    friend struct ostrin::test::BootTestAccess;
    BootWindow() = default;

    void LoadWindow();
    void SetVideoAlpha(float alpha);
    void WriteVersionLine(const std::string& first, std::string (VersionMgr::*second)() const);
    // The phase routines: each takes the window weakly and holds it only between waits.
    static engine::Task<void> ShowCG(std::weak_ptr<BootWindow> weak);
    static engine::Task<void> ShowLogo(std::weak_ptr<BootWindow> weak);
    static engine::Task<void> ShowHealthInfo(std::weak_ptr<BootWindow> weak);
    // The window, while its scene object is still there.
    static std::shared_ptr<BootWindow> Alive(const std::weak_ptr<BootWindow>& weak);

    static inline std::shared_ptr<BootWindow> _instance;
    engine::Ref<engine::GameObject> window;
    engine::Ref<engine::Transform> uiRoot;
    bool isInited = false;
    engine::Ref<engine::CanvasGroup> cg_background;
    engine::Ref<engine::RichTextLabel> text_status;
    engine::Ref<engine::RichTextLabel> text_version;
    engine::Ref<engine::GameObject> go_def;
    engine::Ref<engine::GameObject> go_video;
    engine::Ref<engine::GameObject> go_Logo;
    engine::Ref<engine::CanvasGroup> cg_logoIcon;
    engine::Ref<engine::RawImage> img_video;
    engine::Ref<engine::GameObject> go_health;
    BootPhase curPhase_ = BootPhase::CG;
    std::shared_ptr<engine::VideoClip> clip;
};

}  // namespace Ostrin::RunTime::Boot
