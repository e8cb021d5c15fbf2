/*
 * Checks how the boot windows turn into text for a terminal, from widgets to printed rows. The
 * BootScreenTest cases build the boot scene, set its widgets by hand and call ReadBootScreen,
 * which returns a snapshot of fields and prompts; after a change it must be read again. The
 * ScreenFieldsTest cases need no scene: they feed ScreenFields to the line printer, the row layout
 * and the redrawing LiveScreen.
 */
#include <filesystem>
#include <sstream>

#include "Boot/BootLibrary.h"
#include "Boot/BootWindow.h"
#include "Boot/Booter.h"
#include "Boot/GameUpdateTipsWindow.h"
#include "engine/app/Resources.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneManager.h"
#include "engine/sdk/AppStore.h"
#include "engine/ui/Camera.h"
#include "engine/ui/CanvasGroup.h"
#include "player/BootScreen.h"
#include "player/ScreenOutput.h"
#include "support/EngineTest.h"

using namespace ostrin::player;
using Ostrin::RunTime::Boot::BootWindow;
using Ostrin::RunTime::Boot::GameUpdateTipsWindow;
using Ostrin::RunTime::Boot::GameUpdateType;

namespace {

// The driver's start-up (camera, texts, the boot window shown) without its boot routine.
class ScreenOnlyBooter : public Ostrin::RunTime::Boot::Booter {
protected:
    // Left empty so that nothing but the test changes the windows.
    void Start() override {}
};

// The boot scene over the demo's built-in resources, its windows driven by hand.
class BootScreenTest : public ostrin::test::EngineTest {
protected:
    BootScreenTest() {
        std::filesystem::copy(std::filesystem::path(OSTRIN_SOURCE_DIR) / "demo" / "resources", temp / "res",
                              std::filesystem::copy_options::recursive);
        // Root and library are set up before the scene loads. The tests use Booter::instance()
        // without stepping the loop first, so the scene has to stand once the constructor returns.
        engine::Resources::SetRoot(temp / "res");
        Ostrin::RunTime::Boot::BootLibrary::Register();
        engine::SceneManager::LoadScene("Boot", [] {
            auto& ui = engine::GameObject::Create("UIRoot");
            engine::GameObject::Create("UICamera", &ui.transform()).AddComponent<engine::Camera>();
            engine::GameObject::Create("Booter").AddComponent<ScreenOnlyBooter>();
        });
    }

    // The boot window's default page, faded in as the update check leaves it.
    static void ShowDefaultPage(float progressAlpha) {
        engine::Transform* def = Ostrin::RunTime::Boot::Booter::instance()->uiRoot->Find("BootWindow/go_def");
        def->gameObject().SetActive(true);
        // Background and progress block have separate alphas, so a caller can show the page while
        // the block stays invisible.
        def->Find("Background")->GetComponent<engine::CanvasGroup>()->SetAlpha(1);
        BootWindow::instance()._progressBar.cg->SetAlpha(progressAlpha);
    }
};

// Sets every progress widget while the block's alpha is 0, then raises it to 1: the texts must
// stay out of the fields until they can be seen, though the widgets hold them already.
TEST_F(BootScreenTest, FieldsAreTheWidgetsThatShow) {
    BootWindow& window = BootWindow::instance();
    ShowDefaultPage(0);
    window.SetStatus("正在下载游戏资源…");
    window._progressBar.text_percent->SetText("42.00%");
    window._progressBar.spr_bar->SetValue(0.42f);
    window._progressBar.text_info->SetText("已下载：1.20MB/3.00MB  下载速度：512.00KB/s");

    BootScreen screen = ReadBootScreen();
    EXPECT_TRUE(screen.windowShown);
    EXPECT_EQ(screen.fields.phase, "Version");
    EXPECT_EQ(screen.fields.version, "版本号：1.0");
    // The progress block is still faded out: none of it shows.
    EXPECT_EQ(screen.fields.status, "");
    EXPECT_EQ(screen.fields.progress, "");
    EXPECT_EQ(screen.fields.detail, "");

    window._progressBar.cg->SetAlpha(1);
    screen = ReadBootScreen();
    EXPECT_EQ(screen.fields.status, "正在下载游戏资源…");
    // The bar has 20 cells; 0.42 of them is 8.4, drawn as 8 filled and 12 empty.
    EXPECT_EQ(screen.fields.progress, "42.00% [########------------]");
    EXPECT_EQ(screen.fields.detail, "已下载：1.20MB/3.00MB  下载速度：512.00KB/s");
    EXPECT_EQ(screen.fields.prompt, "");
    EXPECT_TRUE(screen.prompts.empty());
}

// Opens three prompts at once and answers them through the snapshot's Press, checking that each
// answer reaches the caller that waits for it.
TEST_F(BootScreenTest, PromptsComeMostPressingFirstAndPressTheWindowsOwnButtons) {
    ShowDefaultPage(1);
    auto download = BootWindow::instance().ShowDownloadTips("1.20MB");
    auto update = GameUpdateTipsWindow::instance().ShowWindow(GameUpdateType::package);
    bool storeCancelled = false;
    // The callback writes to a local by reference, so it must be pressed before the test returns.
    engine::AppStore::UpdateGame(std::make_shared<const std::function<void()>>([&] { storeCancelled = true; }));

    BootScreen screen = ReadBootScreen();
    ASSERT_EQ(screen.prompts.size(), 3u);
    EXPECT_EQ(screen.prompts[0].kind, PromptKind::MobileData);
    EXPECT_EQ(screen.prompts[1].kind, PromptKind::AppUpdateNotice);
    EXPECT_EQ(screen.prompts[2].kind, PromptKind::StoreUpdate);
    // The prompt field carries the first prompt only, here the mobile data question; the update
    // notice's text goes to the notice field meanwhile.
    EXPECT_EQ(screen.fields.prompt,
              "您当前正在使用移动网络，预计消耗1.20MB 流量，建议使用WiFi网络进行下载，以获得更好的体验\n"
              "[y] 继续下载  [n] 退出游戏  [q] quit");
    EXPECT_EQ(screen.fields.notice, "更新公告\n发现新的客户端版本，是否前往更新？");
    // An unknown key is turned down without using up the prompt, as the accepted 'y' that follows
    // shows.
    EXPECT_FALSE(screen.prompts[0].Press('c'));  // no such choice

    ASSERT_TRUE(screen.prompts[0].Press('y'));
    ASSERT_TRUE(download.IsCompleted());
    EXPECT_TRUE(download.Result());

    // The old snapshot still lists the answered prompt; a fresh one moves the update notice to the
    // front.
    screen = ReadBootScreen();
    ASSERT_EQ(screen.prompts.front().kind, PromptKind::AppUpdateNotice);
    // Just the notice's title stands above the choices, as its full text has a field of its own.
    EXPECT_EQ(screen.fields.prompt, "更新公告\n[y] 前往下载  [n] 取消  [q] quit");
    ASSERT_TRUE(screen.prompts.front().Press('n'));
    ASSERT_TRUE(update.IsCompleted());
    EXPECT_FALSE(update.Result());
    EXPECT_TRUE(loop->quitRequested());  // cancelling the notice quits

    // Still the snapshot taken before the notice was cancelled: the store prompt at its end can be
    // pressed all the same.
    ASSERT_TRUE(screen.prompts.back().Press('c'));
    EXPECT_TRUE(storeCancelled);
    loop->Step(0);  // the closed notice goes at the end of the frame
    EXPECT_TRUE(ReadBootScreen().prompts.empty());
}

// ChangedFieldLines compares two states and gives one line per differing field. Members not named
// in a case stay empty on both sides and so add nothing.
TEST(ScreenFieldsTest, LinesModePrintsEachChangedFieldInScreenOrder) {
    struct Case {
        const char* name;
        ScreenFields before, now;
        std::vector<std::string> lines;
    };
    // Line breaks inside a field become " / " and blank lines drop out: four lines, one of them
    // empty, give three parts. A field that empties prints (none), so its disappearance shows up
    // in the log too.
    const Case cases[] = {
        {"nothing changed", {.status = "a"}, {.status = "a"}, {}},
        {"one field", {.status = "a"}, {.status = "b"}, {"status: b"}},
        {"a field that empties", {.prompt = "p"}, {}, {"prompt: (none)"}},
        {"several lines in one", {}, {.notice = "更新公告\r\n第一行\n\n第二行"}, {"notice: 更新公告 / 第一行 / 第二行"}},
        {"two fields", {}, {.phase = "Version", .progress = "1% [--------------------]"},
         {"phase: Version", "progress: 1% [--------------------]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChangedFieldLines(c.before, c.now), c.lines);
    }
}

TEST(ScreenFieldsTest, LiveRowsFitTheTerminalCountingWideCharactersTwice) {
    // Two wide characters at 2 columns each plus three letters make 7.
    EXPECT_EQ(DisplayWidth("中文abc"), 7);
    EXPECT_EQ(FitToWidth("中文abc", 7), "中文abc");
    // The ellipsis takes one column: 4 + 1 fits into 5. With 4 columns the second wide character
    // would leave no room for it, so the result is just 3 wide.
    EXPECT_EQ(FitToWidth("中文abc", 5), "中文…");
    EXPECT_EQ(FitToWidth("中文abc", 4), "中…");  // a wide character never splits
    // Labels take 10 of the 17 columns and leave 7. The status is cut to three wide characters and
    // an ellipsis, 6 + 1; the notice's first line needs 8, so its last character wraps to a row
    // indented by 10.
    const auto rows = LiveRows({.phase = "Version", .status = "正在检查版本…", .notice = "更新公告\n新版本"}, 17);
    const std::vector<std::string> expected = {"Ostrin boot", "phase:    Version", "status:   正在检…", "progress: ",
                                               "detail:   ",  "version:  ",        "notice:   更新公",  "          告",
                                               "          新版本"};
    EXPECT_EQ(rows, expected);  // notices wrap; an empty prompt takes no row
    // After "ab" one column is left, too few for a wide character, and two of those need 4, so
    // each gets its own row.
    EXPECT_EQ(WrapToWidth("ab中文", 3), (std::vector<std::string>{"ab", "中", "文"}));
}

TEST(ScreenFieldsTest, TheLiveScreenRedrawsInPlaceOnlyWhenSomethingChanged) {
    std::ostringstream out, err;
    LiveScreen screen(out, err, true, [] { return 40; });
    screen.Show({.status = "a"});
    // Rows are laid out one column narrower than the terminal's 40. Empty fields suffice for the
    // count, as a one-letter status adds no row.
    const std::size_t rows = LiveRows({}, 39).size();
    EXPECT_EQ(out.str().find("\x1b["), 0u);  // the first drawing starts where the cursor is
    // The erase-line sequence is 4 characters long, so this proves that it stands directly before
    // the status row.
    EXPECT_EQ(out.str().find("status:   a"), out.str().find("\x1b[2Kstatus:") + 4);

    out.str("");
    screen.Show({.status = "a"});
    EXPECT_EQ(out.str(), "");

    screen.Show({.status = "b"});
    // rfind with position 0 tests for a prefix: return to column one, then move up by the number
    // of rows drawn before.
    EXPECT_EQ(out.str().rfind("\r\x1b[" + std::to_string(rows) + "A", 0), 0u);  // back to the top, then over it

    out.str("");
    // The message goes to the error stream, while the screen is cleared from its top downwards and
    // redrawn from the fields last shown, so the log line does not land in the middle of it.
    screen.Log("[Log] hello");
    EXPECT_EQ(err.str(), "[Log] hello\n");
    EXPECT_EQ(out.str().rfind("\r\x1b[" + std::to_string(rows) + "A\x1b[J", 0), 0u);  // erased first, drawn again
    EXPECT_NE(out.str().find("status:   b"), std::string::npos);
}

}  // namespace
