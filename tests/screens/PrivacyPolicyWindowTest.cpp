/*
 * Checks the consent window from its texts and links to what its two buttons leave behind.
 * ShowWindow builds the window and takes a callback, which may be null. Agreeing stores the
 * consent, runs the callback and closes the window; refusing closes it and requests quit without
 * storing anything. Clicks go through the event system or the text view, and the results are read
 * from PlayerPrefs, the opened URLs and the scene. One test runs on an altered copy of the
 * resources to cover missing components and an empty address.
 */
#include <sstream>

#include <nlohmann/json.hpp>

#include "Boot/PrivacyPolicyWindow.h"
#include "Boot/RSSMgr.h"
#include "ScreensTest.h"
#include "engine/app/PlayerPrefs.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/TextView.h"
#include "engine/core/FileIo.h"

using namespace engine;
using namespace Ostrin::RunTime::Boot;
using screenstest::ScreensTest;

namespace {

// The consent text as the player must see it, with the two addresses as the link ids.
std::string ExpectedContent(const std::string& first, const std::string& second) {
    // Both addresses go in verbatim, so an empty one yields the tag <link=> while the link text
    // stays in place.
    return "\t感谢您下载并支持本游戏，我们非常重视您的个人信息和隐私保护。使用前请阅读<color=#52A4CE><link=" + first +
           ">《游戏许可及服务协议》</link></color>和<color=#52A4CE><link=" + second +
           ">《用户隐私政策》</link></color>。\n为实现登录、热更新、保存照片、版本更新安装等功能，我们可能申请网络访问、"
           "网络状态、存储写入（低版本系统）或安装应用等系统权限，仅在对应功能使用时向您申请。\n点击「同意」即表示您已阅"
           "读并同意上述协议；点击「拒绝」将无法进入游戏。";
}

class PrivacyPolicyWindowTest : public ScreensTest {
protected:
    static constexpr const char* kContent = "PrivacyPolicyWindow/Content/Scroll/Viewport/Content/text_content";

    static RichTextLabel& Content() { return *At<RichTextLabel>(kContent); }
    // Clicks the screen point at the middle of one visible character of the content.
    static void ClickCharacter(int index) {
        // The index must lie within the content's character cells; it isn't checked here.
        const Rect cell = Content().CharacterCells()[std::size_t(index)];
        // Cell positions are in canvas space, while EventSystem::Click takes a screen point, so
        // the root canvas's camera is needed for the conversion.
        const Camera* camera = Canvas::RootOf(Content().gameObject())->eventCamera();
        EventSystem::Click(CanvasToScreen(cell.center(), camera));
    }
    // The offset of 1 aims at the second character of the link, inside its range: a link whose
    // firstCharacter is 20 is clicked at 21.
    static void ClickLink(int link) { ClickCharacter(Content().links()[std::size_t(link)].firstCharacter + 1); }

    // A copy of the demo's resources whose build settings and privacy template the
    // caller changes.
    std::filesystem::path CopyResources() {
        const auto root = temp / "res";
        // Working on a copy below the test's temp directory keeps the edits away from the demo's
        // own files, which the other tests load.
        std::filesystem::copy(screenstest::DemoResources(), root, std::filesystem::copy_options::recursive);
        return root;
    }
    static void Edit(const std::filesystem::path& file, const std::function<void(nlohmann::json&)>& change) {
        // Reads the whole file, lets the caller change the parsed tree and overwrites the file.
        // Malformed JSON throws here, before anything is written.
        nlohmann::json json = nlohmann::json::parse(engine::ReadFileText(file));
        change(json);
        engine::WriteFileBytes(file, json.dump(2));
    }
};

TEST_F(PrivacyPolicyWindowTest, ShowsTheFixedTextsWithTheSettingsAddressesAsLinks) {
    PrivacyPolicyWindow& window = PrivacyPolicyWindow::instance();
    EXPECT_EQ(Node("PrivacyPolicyWindow"), nullptr);  // built by the first ShowWindow
    window.ShowWindow(nullptr);
    ASSERT_TRUE(Node("PrivacyPolicyWindow")->activeSelf());
    const RSSMgr& settings = RSSMgr::instance();
    // An address absent from the settings counts as empty, matching an empty link id in the
    // expected text.
    EXPECT_EQ(Content().text(), ExpectedContent(settings.privacyURL_1().value_or(""), settings.privacyURL_2().value_or("")));
    EXPECT_EQ(At<RichTextLabel>("PrivacyPolicyWindow/Content/text")->text(), "游戏隐私政策");
    EXPECT_EQ(At<RichTextLabel>("PrivacyPolicyWindow/Content/btn_agree/text")->text(), "同意");
    EXPECT_EQ(At<RichTextLabel>("PrivacyPolicyWindow/Content/btn_refuse/text")->text(), "拒绝");
    ASSERT_EQ(Content().links().size(), 2u);
    EXPECT_EQ(Content().links()[0].text, "《游戏许可及服务协议》");
    // The <color=#52A4CE> tag must reach the character itself: 0x52 is 82, so red is 82 / 255,
    // about 0.32. The tag gives no alpha, and 1 is expected.
    EXPECT_EQ(Content().CharacterColor(std::size_t(Content().links()[1].firstCharacter)), (Color{0x52 / 255.0f, 0xA4 / 255.0f, 0xCE / 255.0f, 1}));

    std::ostringstream out;
    TextView view(out);
    const std::string shown = view.Render();
    EXPECT_NE(shown.find("游戏隐私政策\n"), std::string::npos) << shown;
    // The text view shows the same sentence without its color and link tags.
    EXPECT_NE(shown.find("使用前请阅读《游戏许可及服务协议》和《用户隐私政策》。"), std::string::npos) << shown;
    EXPECT_NE(shown.find("(1) 拒绝\n(2) 同意\n"), std::string::npos) << shown;
}

TEST_F(PrivacyPolicyWindowTest, ALinkOpensItsAddressAndPlainTextNothing) {
    PrivacyPolicyWindow::instance().ShowWindow(nullptr);
    const RSSMgr& settings = RSSMgr::instance();
    ClickLink(0);
    ClickLink(1);
    ClickCharacter(3);  // plain text
    // The comparison covers order and number: two link clicks give two entries, and the click on
    // plain text must add no third.
    EXPECT_EQ(Application::openedUrls(), (std::vector<std::string>{settings.privacyURL_1().value_or(""), settings.privacyURL_2().value_or("")}));
    EXPECT_TRUE(Node("PrivacyPolicyWindow")->activeSelf());
}

TEST_F(PrivacyPolicyWindowTest, AgreeStoresAndSavesTheConsentBeforeTheCallback) {
    int calls = 0;
    PrivacyPolicyWindow::instance().ShowWindow([&] {
        ++calls;
        // Reloading replaces the values in memory with the stored ones. A consent that was set but
        // not yet saved would fail the next check.
        PlayerPrefs::Reload();  // what is in the file
        EXPECT_EQ(PlayerPrefs::GetInt("privacyPolicyAgree"), 1);
        EXPECT_TRUE(Node("PrivacyPolicyWindow")->activeSelf());  // the window closes after the callback
    });
    std::ostringstream out;
    TextView view(out);
    view.Render();
    ASSERT_TRUE(view.ClickButton("同意"));
    EXPECT_EQ(calls, 1);
    // The window object is forgotten within the click, whereas its scene node is only checked
    // after a frame has ended.
    EXPECT_FALSE(ostrin::test::BootTestAccess::HasPrivacyWindow());
    EXPECT_FALSE(loop->quitRequested());
    loop->Step(1.0 / 60);
    EXPECT_EQ(Node("PrivacyPolicyWindow"), nullptr);

    // Clears the consent from the first round, so the 1 read below can only come from the second
    // click.
    PlayerPrefs::DeleteAll();
    PrivacyPolicyWindow::instance().ShowWindow(nullptr);  // a new object builds the window again
    ASSERT_NE(Node("PrivacyPolicyWindow"), nullptr);
    ASSERT_TRUE(EventSystem::Click(*Node("PrivacyPolicyWindow/Content/btn_agree")));
    EXPECT_EQ(PlayerPrefs::GetInt("privacyPolicyAgree"), 1);  // no callback: stored all the same
    EXPECT_FALSE(ostrin::test::BootTestAccess::HasPrivacyWindow());
}

TEST_F(PrivacyPolicyWindowTest, RefuseStoresNothingClosesAndQuits) {
    int calls = 0;
    PrivacyPolicyWindow::instance().ShowWindow([&] { ++calls; });
    ASSERT_TRUE(EventSystem::Click(*Node("PrivacyPolicyWindow/Content/btn_refuse")));
    EXPECT_EQ(calls, 0);
    // Looks for the key itself, because a refusal must leave no entry at all, not even a stored 0.
    EXPECT_FALSE(PlayerPrefs::HasKey("privacyPolicyAgree"));
    EXPECT_FALSE(ostrin::test::BootTestAccess::HasPrivacyWindow());
    EXPECT_TRUE(loop->quitRequested());
    loop->Step(1.0 / 60);
    EXPECT_EQ(Node("PrivacyPolicyWindow"), nullptr);
}

TEST_F(PrivacyPolicyWindowTest, MissingButtonAndLinkHandlerAreAddedAndAnEmptyAddressOpensNothing) {
    const auto root = CopyResources();
    Edit(root / "PrivacyPolicyWindow.prefab", [](nlohmann::json& window) {
        for (auto& node : window["children"][0]["children"]) {
            // Removes the third component by position, so this depends on the component order in
            // the template.
            if (node["name"] == "btn_refuse") node["components"].erase(2);  // its Button
        }
        // The label is reached by child positions; the name check stops the edit if the template's
        // layout has changed.
        auto& label = window["children"][0]["children"][1]["children"][0]["children"][0]["children"][0];
        ASSERT_EQ(label["name"], "text_content");
        label["components"].erase(2);  // its BootTextLink
    });
    Edit(root / "ResourceServiceSettings.json", [](nlohmann::json& settings) { settings["privacyURL_1"] = ""; });
    // Must follow the edits: it drops the cached windows and settings and builds a fresh scene
    // over the changed copy.
    UseResources(root);

    PrivacyPolicyWindow::instance().ShowWindow(nullptr);
    EXPECT_NE(Node(kContent)->GetComponent<BootTextLink>(), nullptr);
    EXPECT_EQ(Content().text(), ExpectedContent("", RSSMgr::instance().privacyURL_2().value_or("")));
    ClickLink(0);  // no address
    ClickLink(1);
    // Two clicks but one URL: the second link shows that the added handler works, so the first
    // stayed silent because of its empty address.
    EXPECT_EQ(Application::openedUrls(), std::vector<std::string>{RSSMgr::instance().privacyURL_2().value_or("")});
    ASSERT_TRUE(EventSystem::Click(*Node("PrivacyPolicyWindow/Content/btn_refuse")));
    EXPECT_TRUE(loop->quitRequested());
}

}  // namespace
