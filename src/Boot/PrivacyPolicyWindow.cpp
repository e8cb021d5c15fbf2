/*
 * Builds the consent window, fills in its texts and routes its clicks: a link to the browser,
 * agreement to the stored consent and the callback, refusal to quitting. ShowWindow is the way in;
 * LoadWindow binds the nodes and keeps the listener ids that CloseWindow needs to detach them. The
 * instance sits in a shared pointer so that a running handler can hold on to it while closing
 * drops the static reference.
 */
#include "Boot/PrivacyPolicyWindow.h"

#include "Boot/RSSMgr.h"
#include "Boot/WindowNodes.h"
#include "engine/app/Application.h"
#include "engine/app/PlayerPrefs.h"
#include "engine/core/ProcessState.h"

namespace Ostrin::RunTime::Boot {
namespace {

constexpr const char* kTemplateName = "PrivacyPolicyWindow";
constexpr const char* kTitle = "游戏隐私政策";
constexpr const char* kAgreeCaption = "同意";
constexpr const char* kRefuseCaption = "拒绝";
// The two addresses go between these three pieces, so each one lands as the value of a link tag.
constexpr const char* kContentHead =
    "\t感谢您下载并支持本游戏，我们非常重视您的个人信息和隐私保护。使用前请阅读<color=#52A4CE><link=";
constexpr const char* kContentMiddle = ">《游戏许可及服务协议》</link></color>和<color=#52A4CE><link=";
constexpr const char* kContentTail =
    ">《用户隐私政策》</link></color>。\n"
    "为实现登录、热更新、保存照片、版本更新安装等功能，我们可能申请网络访问、网络状态、存储写入（低版本系统）"
    "或安装应用等系统权限，仅在对应功能使用时向您申请。\n"
    "点击「同意」即表示您已阅读并同意上述协议；点击「拒绝」将无法进入游戏。";

}  // namespace

PrivacyPolicyWindow& PrivacyPolicyWindow::instance() {
    static const bool registered = (engine::RegisterProcessReset([] { _instance.reset(); }), true);
    (void)registered;
    // std::make_shared cannot reach the private constructor, hence the plain new; owning the
    // object by shared_ptr is also what lets shared_from_this() work. After CloseWindow this
    // yields a fresh object with no window and no callback.
    if (!_instance) _instance.reset(new PrivacyPolicyWindow());
    return *_instance;
}

void PrivacyPolicyWindow::ShowWindow(std::function<void()> onAgreeCallback) {
    // A call while the window is already open replaces the callback and reuses the window.
    OnAgreeCallback = std::move(onAgreeCallback);
    if (!window) LoadWindow();
    window->SetActive(true);
    RefreshPrivacyContent();
}

void PrivacyPolicyWindow::LoadWindow() {
    window = &InstantiateWindow(kTemplateName, BootUiRoot());

    const engine::Transform& contentRoot = FindNode(window->transform(), "Content").transform();
    c_text_content =
        &FindNodeComponent<engine::RichTextLabel>(contentRoot, "Scroll/Viewport/Content/text_content", "RichTextLabel");
    c_btn_agree = &FindNodeComponent<engine::Button>(contentRoot, "btn_agree", "Button");
    // The template has to supply the node; a missing Button component is added here.
    c_btn_refuse = &FindNode(contentRoot, "btn_refuse").GetOrAddComponent<engine::Button>();
    OnLocalizationText(contentRoot);
    text_link = &c_text_content->gameObject().GetOrAddComponent<BootTextLink>();

    linkListener = text_link->onClickLink.AddListener(&PrivacyPolicyWindow::OnLinkClick);
    // The two button handlers capture a raw this, so CloseWindow removes them by id before it
    // drops the instance.
    agreeListener = c_btn_agree->onClick.AddListener([this] { OnAgreeBtnClick(); });
    refuseListener = c_btn_refuse->onClick.AddListener([this] { OnRefuseBtnClick(); });
}

void PrivacyPolicyWindow::OnLocalizationText(const engine::Transform& contentRoot) {
    FindNodeComponent<engine::RichTextLabel>(contentRoot, "text", "RichTextLabel").SetText(kTitle);
    FindNodeComponent<engine::RichTextLabel>(contentRoot, "btn_agree/text", "RichTextLabel").SetText(kAgreeCaption);
    FindNodeComponent<engine::RichTextLabel>(contentRoot, "btn_refuse/text", "RichTextLabel").SetText(kRefuseCaption);
}

void PrivacyPolicyWindow::RefreshPrivacyContent() {
    // This method is public and may be called before LoadWindow, when there is no label to write
    // to.
    if (!c_text_content) return;
    const RSSMgr& settings = RSSMgr::instance();
    // An absent address leaves an empty link value, and OnLinkClick opens nothing for an empty
    // one.
    c_text_content->SetText(kContentHead + settings.privacyURL_1().value_or("") + kContentMiddle + settings.privacyURL_2().value_or("") +
                            kContentTail);
}

void PrivacyPolicyWindow::OnLinkClick(const std::string& link) {
    if (!link.empty()) engine::Application::OpenURL(link);
}

void PrivacyPolicyWindow::OnAgreeBtnClick() {
    // The callback may close the window and clear the instance.
    const auto keep = shared_from_this();
    // The consent is stored ahead of the callback, so a callback that throws does not undo it.
    engine::PlayerPrefs::SetInt(agreeKey, 1);
    engine::PlayerPrefs::Save();
    if (OnAgreeCallback) OnAgreeCallback();
    CloseWindow();
}

void PrivacyPolicyWindow::OnRefuseBtnClick() {
    CloseWindow();
    engine::Application::Quit();
}

void PrivacyPolicyWindow::CloseWindow() {
    // Closing empties window, so a second call ends here. OnAgreeBtnClick relies on this when its
    // callback has already closed the window.
    if (!window || !_instance) return;
    // The reset at the end may drop the last other reference; this copy puts off destruction until
    // the function returns.
    const auto keep = shared_from_this();
    if (text_link) text_link->onClickLink.RemoveListener(linkListener);
    if (c_btn_agree) c_btn_agree->onClick.RemoveListener(agreeListener);
    if (c_btn_refuse) c_btn_refuse->onClick.RemoveListener(refuseListener);
    engine::Object::Destroy(window.get());
    window.reset();
    _instance.reset();
}

}  // namespace Ostrin::RunTime::Boot
