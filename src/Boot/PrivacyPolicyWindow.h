#pragma once
#include <functional>
#include <memory>
#include <string>

#include "Boot/BootTextLink.h"
#include "engine/core/Event.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Ref.h"
#include "engine/ui/Button.h"
#include "engine/ui/RichTextLabel.h"

namespace ostrin::test {
struct BootTestAccess;
}

namespace Ostrin::RunTime::Boot {

// Asks the player to agree to the licence and service agreement and the privacy
// policy, whose links open the addresses of the build settings. Agreeing stores the
// consent ("privacyPolicyAgree" = 1) and calls the caller back; refusing quits. The
// window is built from the template "PrivacyPolicyWindow" under the boot driver's UI
// root by the first ShowWindow and destroyed when it closes, which also clears the
// single instance. Main thread only.
class PrivacyPolicyWindow : public std::enable_shared_from_this<PrivacyPolicyWindow> {
public:
    // The single instance: an empty object until ShowWindow builds its window.
    static PrivacyPolicyWindow& instance();

    static inline const std::string agreeKey = "privacyPolicyAgree";

    void ShowWindow(std::function<void()> onAgreeCallback);
    // Sets the consent text anew from the current build settings.
    void RefreshPrivacyContent();
    void CloseWindow();

private:
    friend struct ostrin::test::BootTestAccess;
    PrivacyPolicyWindow() = default;

    void LoadWindow();
    void OnLocalizationText(const engine::Transform& contentRoot);
    static void OnLinkClick(const std::string& link);
    void OnAgreeBtnClick();
    void OnRefuseBtnClick();

    static inline std::shared_ptr<PrivacyPolicyWindow> _instance;
    engine::Ref<engine::GameObject> window;
    engine::Ref<BootTextLink> text_link;
    std::function<void()> OnAgreeCallback;
    engine::Ref<engine::RichTextLabel> c_text_content;
    engine::Ref<engine::Button> c_btn_agree;
    engine::Ref<engine::Button> c_btn_refuse;

    engine::Event<const std::string&>::ListenerId linkListener = 0;
    engine::Event<>::ListenerId agreeListener = 0;
    engine::Event<>::ListenerId refuseListener = 0;
};

}  // namespace Ostrin::RunTime::Boot
