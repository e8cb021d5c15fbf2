/*
 * Drives the update notice window against a loopback HTTP server, one frame at a time. Each test
 * puts a notice address into the channel configuration, then opens the window through ShowWindow,
 * whose task later carries the player's answer, or through ShowWindowOnly, where no answer is
 * awaited. Stepping the loop lets the request finish, after which the tests inspect the scene
 * nodes, the task and the server's request log. A failed fetch leads to a fixed text for the
 * application notice, but to no window at all for the resource notice.
 */
#include <sstream>

#include "Boot/GameUpdateTipsWindow.h"
#include "ScreensTest.h"
#include "engine/core/FrameLoop.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/TextView.h"
#include "loopback/LoopbackServer.h"

using namespace engine;
using namespace Ostrin::RunTime::Boot;
using ostrin::loopback::Fault;
using ostrin::loopback::LoopbackServer;
using screenstest::ScreensTest;

namespace {

// Expected whenever the application notice has no usable text: no address, a non-HTTP address, an
// error status, an empty body or a timeout.
constexpr const char* kFallback = "发现新的客户端版本，是否前往更新？";

// GoogleTest builds a new fixture for each test, so the server starts with no routes and an empty
// request log every time.
class GameUpdateTipsWindowTest : public ScreensTest {
protected:
    // The channel configuration names this update-notice address and the analytics sink.
    void UseNoticeAddress(const std::string& address) {
        // Notices and analytics reports can reach the same server, so server.requests() counts
        // both kinds; RequestCount with a path tells them apart.
        ostrin::test::BootTestAccess::ReceiveChannelConfig(
            {{"UpdateNotice", address}, {"BiServer", server.Url("/bi")}});
    }
    static GameObject* Window() { return Node("GameUpdateTipsWindow"); }
    // Accepts a destroyed window as well as an inactive one. Notice, ConfirmCaption and
    // CancelShown dereference their node directly, so they need the window to exist first.
    static bool Visible() { return Window() && Window()->activeSelf(); }
    static std::string Notice() {
        return At<RichTextLabel>("GameUpdateTipsWindow/Content/Scroll/Viewport/Content/text_content")->text();
    }
    static std::string ConfirmCaption() { return At<RichTextLabel>("GameUpdateTipsWindow/Content/hGrid/btn_agree/text")->text(); }
    static bool CancelShown() { return Node("GameUpdateTipsWindow/Content/hGrid/btn_refuse")->activeSelf(); }
    static void Click(const std::string& button) {
        ASSERT_TRUE(EventSystem::Click(*Node("GameUpdateTipsWindow/Content/hGrid/" + button)));
    }
    // Steps frames until the notice request has been answered and handled.
    void StepUntilAnswered() {
        // Counts the routines on the Booter. If opening the window started no request, the
        // condition already holds, which lets the table cases without an address share this call.
        ASSERT_TRUE(loop->StepUntil([&] { return Booter::instance()->RunningCount() == 0; }));
    }

    // The notice routes of the case tables: a text, an error status and an empty body.
    void ServeNotices(const std::string& text) {
        server.Serve("/notice", text);
        server.Serve("/missing", "", {.status = 404});
        server.Serve("/empty", "");
    }

    LoopbackServer server;
};

TEST_F(GameUpdateTipsWindowTest, TheApplicationNoticeShowsTheFetchedTextOrTheFallback) {
    ServeNotices("新版本已上线：修复了若干问题");
    struct Case {
        const char* name;
        std::string address;
        const char* notice;
        bool requested;
    };
    const Case cases[] = {
        {"no address: shown at once", "", kFallback, false},
        {"notice text", server.Url("/notice"), "新版本已上线：修复了若干问题", true},
        {"404", server.Url("/missing"), kFallback, true},
        {"empty body", server.Url("/empty"), kFallback, true},
        {"no http address", "ftp://127.0.0.1/notice", kFallback, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseNoticeAddress(c.address);
        // The log grows across the cases of this loop, so each case compares the difference with
        // its own expectation: 1 for a request, 0 for none.
        const auto before = server.requests().size();
        Task<bool> answer = GameUpdateTipsWindow::instance().ShowWindow(GameUpdateType::package);
        if (c.requested) {
            EXPECT_FALSE(Visible());  // hidden until the answer arrives
            StepUntilAnswered();
        } else {
            // Without a request there is nothing to wait for, and a single frame must be enough to
            // show the window.
            loop->Step(1.0 / 60);
        }
        EXPECT_EQ(server.requests().size() - before, c.requested ? 1u : 0u);
        ASSERT_TRUE(Visible());
        EXPECT_EQ(Notice(), c.notice);
        EXPECT_EQ(ConfirmCaption(), "前往下载");
        EXPECT_TRUE(CancelShown());
        // Showing the notice must not settle the task; only a button click does that in the tests
        // below.
        EXPECT_FALSE(answer.IsCompleted());
        GameUpdateTipsWindow::instance().CloseWindow();
        // The frame lets the closed window go before the next case opens its own.
        loop->Step(1.0 / 60);
    }
}

TEST_F(GameUpdateTipsWindowTest, ARequestWithoutAnAnswerTimesOutAfterFiveSecondsWithoutRetry) {
    // The 60 second delay lies far beyond the 5 second limit, so the late text can't arrive during
    // the test.
    server.Serve("/silent", "太迟了", {.delaySeconds = 60});
    UseNoticeAddress(server.Url("/silent"));
    Task<bool> answer = GameUpdateTipsWindow::instance().ShowWindow(GameUpdateType::package);
    const double start = loop->time();
    // Steps of 0.1 s reach the limit after about 50 frames. The sum of such steps carries rounding
    // error, hence the tiny tolerance in the next check.
    ASSERT_TRUE(loop->StepUntil([&] { return Visible(); }, 0.1));
    EXPECT_GE(loop->time() - start, 5.0 - 1e-9);  // no earlier (the engine also waits for the wall clock)
    EXPECT_EQ(Notice(), kFallback);
    // Another 30 × 0.1 = 3 simulated seconds give a retry the chance to show up in the request
    // count.
    loop->StepFrames(30, 0.1);
    EXPECT_EQ(server.RequestCount("/silent"), 1u);
}

TEST_F(GameUpdateTipsWindowTest, TheResourceNoticeShowsOnlyAUsableAnswer) {
    ServeNotices("资源更新中");
    struct Case {
        const char* name;
        std::string address;
        bool shown;
    };
    const Case cases[] = {
        {"no address", "", false},
        {"notice text", server.Url("/notice"), true},
        {"404", server.Url("/missing"), false},
        {"empty body", server.Url("/empty"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseNoticeAddress(c.address);
        GameUpdateTipsWindow::instance().ShowWindowOnly(GameUpdateType::asset);
        StepUntilAnswered();
        loop->Step(1.0 / 60);  // a destroyed window is gone at the end of the frame
        if (c.shown) {
            ASSERT_TRUE(Visible());
            EXPECT_EQ(Notice(), "资源更新中");
            EXPECT_EQ(ConfirmCaption(), "关闭");
            EXPECT_FALSE(CancelShown());
            GameUpdateTipsWindow::instance().CloseAssetTipsIfOpen();
            loop->Step(1.0 / 60);
        }
        // Holds for both outcomes: a shown notice was closed just above, and an unusable answer
        // must have removed the window by itself.
        EXPECT_EQ(Window(), nullptr);  // destroyed, never shown otherwise
        EXPECT_FALSE(ostrin::test::BootTestAccess::HasUpdateTipsWindow());
    }
}

TEST_F(GameUpdateTipsWindowTest, AnAnswerAfterClosingIsIgnored) {
    // The delay keeps the answer outstanding while the window is opened and closed again.
    server.Serve("/slow", "迟到的公告", {.delaySeconds = 0.3});
    UseNoticeAddress(server.Url("/slow"));
    GameUpdateTipsWindow::instance().ShowWindowOnly(GameUpdateType::asset);
    GameUpdateTipsWindow::instance().CloseAssetTipsIfOpen();  // the download finished first
    loop->Step(1.0 / 60);
    EXPECT_EQ(Window(), nullptr);
    StepUntilAnswered();
    // Proves that the request really went out, so the absence of a window below is down to the
    // ignored answer and not to a missing request.
    EXPECT_EQ(server.RequestCount("/slow"), 1u);
    loop->StepFrames(3);
    EXPECT_EQ(Window(), nullptr);  // nothing was shown
}

TEST_F(GameUpdateTipsWindowTest, ConfirmReportsStep201OnceAndAnswersTrue) {
    server.Serve("/bi", "{}");
    // With no notice address the window shows without a fetch, which leaves the analytics report
    // as the expected traffic.
    UseNoticeAddress("");
    Task<bool> answer = GameUpdateTipsWindow::instance().ShowWindow(GameUpdateType::package);
    std::ostringstream out;
    TextView view(out);
    // Confirm is the second numbered button in the text view, after the cancel button.
    EXPECT_NE(view.Render().find("(2) 前往下载"), std::string::npos) << view.Render();
    ASSERT_TRUE(view.ClickButton("前往下载"));
    ASSERT_TRUE(answer.IsCompleted());
    EXPECT_TRUE(answer.Result());
    ASSERT_TRUE(loop->StepUntil([&] { return server.RequestCount("/bi") == 1; }));
    // Lets the routines still running after the first report come to an end, so that the count of
    // 1 checked below also rules out a second report from them.
    loop->StepUntil([&] { return FrameLoop::Current().routines().RunningCount() == 0; });
    const auto reports = server.requests();
    ASSERT_EQ(server.RequestCount("/bi"), 1u);
    // The raw string contains real backslashes: the body must hold \"step\":201 with escaped
    // quotes, as happens when one JSON document is embedded as a string inside another.
    EXPECT_NE(reports.back().body.find(R"(\"step\":201)"), std::string::npos) << reports.back().body;
    EXPECT_NE(reports.back().body.find("base_001"), std::string::npos);
    EXPECT_EQ(Window(), nullptr);
    EXPECT_FALSE(loop->quitRequested());
}

TEST_F(GameUpdateTipsWindowTest, ConfirmOnTheResourceNoticeReportsNothing) {
    server.Serve("/bi", "{}");
    server.Serve("/notice", "资源更新中");
    UseNoticeAddress(server.Url("/notice"));
    GameUpdateTipsWindow::instance().ShowWindowOnly(GameUpdateType::asset);
    StepUntilAnswered();
    Click("btn_agree");
    // An absent report can't be waited for, so 30 frames give an unwanted one time to reach the
    // server.
    loop->StepFrames(30);
    EXPECT_EQ(server.RequestCount("/bi"), 0u);
    EXPECT_EQ(Window(), nullptr);
}

TEST_F(GameUpdateTipsWindowTest, CancelAnswersFalseClosesAndQuits) {
    UseNoticeAddress("");
    Task<bool> answer = GameUpdateTipsWindow::instance().ShowWindow(GameUpdateType::package);
    Click("btn_refuse");
    // No frame is stepped between click and check, so the click itself has to complete the task.
    // The window node is only checked after the next frame.
    ASSERT_TRUE(answer.IsCompleted());
    EXPECT_FALSE(answer.Result());
    EXPECT_TRUE(loop->quitRequested());
    loop->Step(1.0 / 60);
    EXPECT_EQ(Window(), nullptr);
}

}  // namespace
