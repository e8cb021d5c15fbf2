/*
 * Runs the boot window through its whole life on simulated time: hidden construction, the opening
 * of video, logo and health notice, the version lines, the download prompt and its destruction.
 * Tests start a phase with SetStage, step the frame loop, and read the result from the scene's
 * nodes or from the terminal view. The window is a singleton that is built when first asked for,
 * so the order of preparing resources or stored settings and asking for it matters. Routines
 * advance only while the loop steps, which lets the tests measure the waits exactly.
 */
#include <sstream>

#include "Boot/BootWindow.h"
#include "Boot/RSSMgr.h"
#include "Boot/VideoTool.h"
#include "ScreensTest.h"
#include "engine/app/PlayerPrefs.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/TextView.h"
#include "engine/video/VideoClip.h"
#include "engine/core/FileIo.h"

using namespace engine;
using namespace Ostrin::RunTime::Boot;
using screenstest::ScreensTest;

namespace {

// Frames of 0.02 s: a wait of 2.5 s takes 125 of them, and a phase can only change on a frame.
constexpr double kFrame = 1.0 / 50;
// Sums of frame lengths drift by rounding; a wait is never shorter than this less.
constexpr double kRounding = 1e-9;

class BootWindowTest : public ScreensTest {
protected:
    // Asks for the instance each time, because after DestroyWindow this call builds a new window
    // and an older reference no longer counts.
    static BootWindow& Window() { return BootWindow::instance(); }
    // Reads the part's own flag only, so a part can count as active while the window above it is
    // hidden.
    static bool Active(const std::string& part) { return Node("BootWindow/" + part)->activeSelf(); }
    static std::string VersionLine() { return At<RichTextLabel>("BootWindow/go_def/Background/Text_version")->text(); }
    static RawImage& Picture() { return *At<RawImage>("BootWindow/go_video/rt"); }
    static double ClipLength() { return VideoClip::Load("logo")->length(); }

    // Steps frames until the phase differs from `from`; answers the time it changed.
    double StepUntilPhaseLeaves(BootWindow& window, BootPhase from, double limit = 20) {
        // The limit is in simulated seconds, so a phase that never ends fails the test instead of
        // hanging it.
        const double end = loop->time() + limit;
        while (window.curPhase() == from && loop->time() < end) loop->Step(kFrame);
        // An EXPECT, since a function that returns a value cannot use ASSERT; the caller goes on
        // with the time at which it gave up.
        EXPECT_NE(window.curPhase(), from) << "still in phase " << int(from);
        return loop->time();
    }
};

TEST_F(BootWindowTest, IsBuiltHiddenUnderTheUiRootWithEveryPartHidden) {
    BootWindow& window = Window();
    GameObject* root = Node("BootWindow");
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->activeSelf());
    EXPECT_EQ(window.curPhase(), BootPhase::CG);
    EXPECT_EQ(VersionLine(), "版本号：1.0");
    EXPECT_EQ(window._progressBar.text_info->text(), "");
    // The progress bar's handle must point at the very label in the tree, not at a copy with the
    // same text.
    EXPECT_EQ(window._progressBar.text_status.get(), At<RichTextLabel>("BootWindow/go_def/ProgressBar/Content/Text_status"));
    EXPECT_EQ(At<CanvasGroup>("BootWindow/go_Logo/logo_icon")->alpha(), 0);
    EXPECT_EQ(At<CanvasGroup>("BootWindow/go_health")->alpha(), 0);
    EXPECT_EQ(Picture().color.a, 0);
    EXPECT_FALSE(Node("BootWindow/go_downloadTips")->activeSelf());

    const auto* canvas = root->GetComponent<Canvas>();
    EXPECT_EQ(canvas->renderMode, RenderMode::ScreenSpaceCamera);
    EXPECT_EQ(canvas->worldCamera.get(), At<Camera>("UICamera"));
    const auto* layout = root->GetComponent<RectTransform>();
    // Anchors from (0, 0) to (1, 1) stretch the window over the whole of its parent.
    EXPECT_EQ(layout->anchorMin, (Vector2{0, 0}));
    EXPECT_EQ(layout->anchorMax, (Vector2{1, 1}));

    window.ShowWindow();
    EXPECT_TRUE(root->activeSelf());
    for (const char* part : {"go_def", "go_video", "go_Logo", "go_health"}) EXPECT_FALSE(Active(part)) << part;
    loop->StepFrames(30);
    EXPECT_EQ(window.curPhase(), BootPhase::CG);  // nothing plays before SetStage
    EXPECT_EQ(Node("BootWindow/go_video/rt")->GetComponent<VideoTool>(), nullptr);

    window.CloseWindow();
    EXPECT_FALSE(root->activeSelf());
    // Moves the phase away on purpose, so that the check after ShowWindow proves that showing the
    // window sets it back to CG.
    window.SetStage(BootPhase::Version);
    window.ShowWindow();
    EXPECT_TRUE(root->activeSelf());
    EXPECT_EQ(window.curPhase(), BootPhase::CG);

    Camera& other = GameObject::Create("OtherCamera").AddComponent<Camera>();
    window.SetCanvasCamera(&other);
    EXPECT_EQ(canvas->worldCamera.get(), &other);
    EXPECT_EQ(canvas->renderMode, RenderMode::ScreenSpaceCamera);
}

// The timeline is the clip plus 0.1 s, then 2.5 s of logo, then 2.5 s of health notice, which puts
// the version phase at clip length plus 5.1 s. Lower bounds allow for rounding only; upper bounds
// add the frames on which the waits end.
TEST_F(BootWindowTest, TheOpeningRunsVideoLogoAndHealthNoticeWithTheirTimings) {
    BootWindow& window = Window();
    window.ShowWindow();
    const double start = loop->time();
    window.SetStage(BootPhase::CG);
    EXPECT_TRUE(Active("go_video"));

    const double logo = StepUntilPhaseLeaves(window, BootPhase::CG);
    EXPECT_EQ(window.curPhase(), BootPhase::Logo);
    EXPECT_GE(logo - start, ClipLength() + 0.1 - kRounding);
    EXPECT_LE(logo - start, ClipLength() + 0.1 + 0.25);  // the decoder's start-up, a few frames
    EXPECT_FALSE(Active("go_video"));
    EXPECT_TRUE(Active("go_Logo"));
    // The picture is made transparent again and lets go of its texture, so no last frame stays
    // behind the logo.
    EXPECT_EQ(Picture().color.a, 0);
    EXPECT_EQ(Picture().texture, nullptr);

    // About 0.6 s into the logo phase, well before its 2.5 s are over, the icon has to be fully
    // visible.
    loop->StepFrames(int(0.6 / kFrame), kFrame);  // faded in
    EXPECT_EQ(At<CanvasGroup>("BootWindow/go_Logo/logo_icon")->alpha(), 1);

    const double health = StepUntilPhaseLeaves(window, BootPhase::Logo);
    EXPECT_EQ(window.curPhase(), BootPhase::Health);
    EXPECT_GE(health - logo, 2.5 - kRounding);
    EXPECT_LE(health - logo, 2.5 + 3 * kFrame);  // three waits, each ending on a frame
    EXPECT_FALSE(Active("go_Logo"));
    EXPECT_TRUE(Active("go_health"));
    EXPECT_FALSE(Active("go_def"));

    // At 2.1 s the notice still has 0.4 s to go, so both pages are active together; no gap opens
    // when the notice disappears.
    loop->StepFrames(int(2.1 / kFrame), kFrame);  // the default page appears beneath the notice
    EXPECT_TRUE(Active("go_def"));
    EXPECT_TRUE(Active("go_health"));

    const double version = StepUntilPhaseLeaves(window, BootPhase::Health);
    EXPECT_EQ(window.curPhase(), BootPhase::Version);
    EXPECT_GE(version - health, 2.5 - kRounding);
    EXPECT_LE(version - health, 2.5 + 2 * kFrame);
    // Adds up the whole opening: 0.1 after the clip and twice 2.5 make 5.1.
    EXPECT_GE(version - start, ClipLength() + 5.1 - kRounding);
    EXPECT_FALSE(Active("go_health"));
    EXPECT_TRUE(Active("go_def"));
    // A few spare frames let what is still finishing run out before the count of routines is
    // taken.
    loop->StepFrames(5, kFrame);
    EXPECT_EQ(loop->routines().RunningCount(), 0u);
}

TEST_F(BootWindowTest, TheVideoPictureStaysTransparentUntilTheFirstFrame) {
    BootWindow& window = Window();
    window.ShowWindow();
    window.SetStage(BootPhase::CG);
    // The tool is put on the picture as soon as the phase starts, before any frame has been
    // stepped.
    auto* tool = Node("BootWindow/go_video/rt")->GetComponent<VideoTool>();
    ASSERT_NE(tool, nullptr);
    ASSERT_NE(Picture().texture, nullptr);  // the tool's texture, sized to the clip
    EXPECT_EQ(Picture().texture, tool->rt);
    EXPECT_EQ(Picture().color.a, 0);
    // At most 200 frames, 4 s of simulated time; a video that never starts then fails the check
    // after the loop.
    for (int i = 0; i < 200 && Picture().color.a == 0; ++i) {
        // As long as the picture is transparent there must be no player yet, or one whose frame
        // index is still below zero. A first frame under a transparent picture would be lost to
        // the viewer.
        ASSERT_TRUE(!tool->vdo || tool->vdo->frame() < 0) << "a frame is shown on a transparent picture";
        loop->Step(kFrame);
    }
    EXPECT_EQ(Picture().color.a, 1);
    ASSERT_TRUE(tool->vdo);
    EXPECT_GE(tool->vdo->frame(), 0);
    // Whatever the player draws into has to be what the picture shows, or the opaque picture would
    // stay blank.
    EXPECT_EQ(Picture().texture, tool->vdo->targetTexture);

    std::ostringstream out;
    TextView view(out);
    const std::string shown = view.Render();  // the terminal shows the video's state and time
    EXPECT_NE(shown.find("video logo playing "), std::string::npos) << shown;
}

TEST_F(BootWindowTest, APlaybackErrorGoesOnToTheLogoATenthOfASecondLater) {
    // A copy of the resources whose clip is spoiled once the window has probed it.
    const auto resources = temp / "res";
    std::filesystem::copy(screenstest::DemoResources(), resources, std::filesystem::copy_options::recursive);
    // Comes before the window is asked for, since building and showing it already use the
    // resources.
    UseResources(resources);
    BootWindow& window = Window();
    window.ShowWindow();
    for (const auto& entry : std::filesystem::directory_iterator(resources)) {
        // Matches the name without its extension, so the test does not depend on the clip's
        // format.
        if (entry.path().stem() == "logo") engine::WriteFileBytes(entry.path(), "no video");
    }
    const double start = loop->time();
    window.SetStage(BootPhase::CG);
    const double logo = StepUntilPhaseLeaves(window, BootPhase::CG, 5);
    EXPECT_EQ(window.curPhase(), BootPhase::Logo);
    // Measured from SetStage, not from a clip length: the error cuts the video short, but the 0.1
    // s after it still applies.
    EXPECT_GE(logo - start, 0.1 - kRounding);
    EXPECT_LE(logo - start, 0.1 + 0.25);
    EXPECT_EQ(Picture().color.a, 0);  // never showed a frame
    EXPECT_FALSE(Active("go_video"));
}

TEST_F(BootWindowTest, EachRunOfTheVideoPhaseAddsAnotherVideoTool) {
    BootWindow& window = Window();
    window.ShowWindow();
    window.SetStage(BootPhase::CG);
    StepUntilPhaseLeaves(window, BootPhase::CG);
    window.SetStage(BootPhase::CG);
    const auto tools = Node("BootWindow/go_video/rt")->GetComponents<VideoTool>();
    // The second run adds a new tool beside the first instead of reusing it. The first must have
    // let go of its player and texture by then, or every replay would keep another video alive.
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_FALSE(tools[0]->vdo);  // released
    EXPECT_EQ(tools[0]->rt, nullptr);
    EXPECT_TRUE(tools[1]->vdo);
}

TEST_F(BootWindowTest, WaitToVersionPhaseChecksAtOnceThenEveryFrame) {
    BootWindow& window = Window();
    window.SetStage(BootPhase::Version);
    EXPECT_EQ(window.curPhase(), BootPhase::Version);
    EXPECT_EQ(loop->routines().RunningCount(), 0u);
    Task<void> ready = window.WaitToVersionPhase();
    // The condition already holds, so the task is complete on return, without a single frame.
    EXPECT_TRUE(ready.IsCompleted());

    // A value that belongs to none of the phases used here keeps the wait open without starting a
    // routine that could change the phase.
    window.SetStage(BootPhase(7));  // stored, starts nothing
    EXPECT_EQ(int(window.curPhase()), 7);
    EXPECT_EQ(loop->routines().RunningCount(), 0u);
    Task<void> waiting = window.WaitToVersionPhase();
    loop->StepFrames(10, kFrame);
    EXPECT_FALSE(waiting.IsCompleted());
    window.SetStage(BootPhase::Version);
    // Setting the phase does not wake the waiting task; it looks again on the next frame, which is
    // stepped below.
    EXPECT_FALSE(waiting.IsCompleted());
    loop->Step(kFrame);
    EXPECT_TRUE(waiting.IsCompleted());
}

TEST_F(BootWindowTest, VersionLinesShowTheResourceOrTheCodeVersions) {
    VersionInfo remote;
    remote.milestoneCode = 2;
    remote.releaseCode = 3;
    remote.debugCode = 4;
    remote.resCode = 5;
    struct Case {
        const char* name;
        // An absent key and an empty text are different cases: absent falls back to 1.0, while
        // empty leaves the line with its label only and no arrow.
        std::optional<std::string> stored;  // LOCALTIONVERSION, none: absent
        bool hasRecord;
        const char* resourceLine;
        const char* codeLine;
    };
    const Case cases[] = {
        {"fresh install, no record", std::nullopt, false, "版本号：1.0 → 1.0", "版本号：1.0.0 → 1.0"},
        {"stored version and record", "2.3.4.1", true, "版本号：2.3.4.1 → 2.3.4.5", "版本号：1.0.0 → 2.3.4"},
        {"empty stored version", "", true, "版本号：", "版本号：1.0.0 → 2.3.4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) {
            PlayerPrefs::SetString("LOCALTIONVERSION", *c.stored);
        } else {
            PlayerPrefs::DeleteKey("LOCALTIONVERSION");
        }
        // A reference into the shared manager, written for every row, because a record set by one
        // row would otherwise carry over to the next.
        auto& record = VersionMgr::instance().removeVersion;
        record = c.hasRecord ? std::optional<VersionInfo>(remote) : std::nullopt;
        Window().SetVersion();
        EXPECT_EQ(VersionLine(), c.resourceLine);
        Window().SetCodeVersion();  // replaces the whole line
        EXPECT_EQ(VersionLine(), c.codeLine);
    }
}

TEST_F(BootWindowTest, AMissingTextKeyShowsTheMissText) {
    // With the texts released, the lookup fails and the label shows the fallback text with the
    // key's number; it neither throws nor stays empty.
    BootLanguageMgr::Instance().Release();
    Window().SetVersion();
    EXPECT_EQ(VersionLine(), "ErrorLocalKey_-518024739");
}

TEST_F(BootWindowTest, StatusAndFadesWriteTheDefaultPage) {
    BootWindow& window = Window();
    window.SetStatus("正在连接服务器…");
    EXPECT_EQ(window._progressBar.text_status->text(), "正在连接服务器…");
    // Both fades are started before any stepping and so run side by side; the loop has to go on
    // until the longer one, 0.2 s, is done as well.
    Task<void> background = window.DoBGFade(1, 0.1f);
    Task<void> bar = window.DoProgressBarFade(0.5f, 0.2f);
    loop->StepUntil([&] { return background.IsCompleted() && bar.IsCompleted(); }, kFrame);
    EXPECT_EQ(At<CanvasGroup>("BootWindow/go_def/Background")->alpha(), 1);
    EXPECT_EQ(window._progressBar.cg->alpha(), 0.5f);

    // Only the label goes, while the window still holds its handle to it; SetStatus has to notice
    // that the handle is dead.
    Object::DestroyImmediate(window._progressBar.text_status.get());
    window.SetStatus("ignored");  // a status label that is gone is ignored
}

TEST_F(BootWindowTest, DestroyWindowTwiceAndThroughTheInstance) {
    // Shares ownership, so the C++ object stays valid after its scene node is gone and can be told
    // to destroy itself again.
    auto kept = Window().shared_from_this();
    kept->DestroyWindow();
    kept->DestroyWindow();  // nothing more
    loop->Step(kFrame);
    EXPECT_EQ(Node("BootWindow"), nullptr);

    Window().DestroyWindow();  // builds a new window first, then destroys that one
    loop->Step(kFrame);
    // The window built by the call above must not be left over next to the camera.
    EXPECT_EQ(UiRoot().childCount(), 1u);  // the camera only

    // A stored version that differs from the default shows that building alone does not read it;
    // SetVersion does that.
    PlayerPrefs::SetString("LOCALTIONVERSION", "9.9");
    BootWindow& fresh = Window();
    // The comparison means something only because kept still holds the old window: a freed address
    // could have been used again.
    EXPECT_NE(&fresh, kept.get());
    EXPECT_EQ(fresh.curPhase(), BootPhase::CG);
    EXPECT_FALSE(Node("BootWindow")->activeSelf());
    EXPECT_EQ(VersionLine(), "版本号：1.0");  // a new build writes the default line anew
}

// Destroys the window at seven points of the opening, both with and without another owner of the
// window object. A routine may be waiting when its window goes, so it has to end without touching
// the freed object, advancing the phase or logging an error.
TEST_F(BootWindowTest, DestroyingTheWindowDuringTheOpeningStopsItQuietly) {
    struct Case {
        const char* name;
        double at;  // seconds into the opening
        BootPhase phase;
        bool keepObject;
    };
    const double clip = ClipLength();
    // Times follow from the timeline: clip + 0.05 lies within the 0.1 s after the video, clip +
    // 0.4 is about 0.3 s into the logo, and clip + 5.0 is just before the notice ends at clip +
    // 5.1.
    const Case cases[] = {
        {"video playing, object kept", 0.5, BootPhase::CG, true},
        {"video playing, object freed", 0.5, BootPhase::CG, false},
        {"after the video", clip + 0.05, BootPhase::CG, false},
        {"logo fading in", clip + 0.4, BootPhase::Logo, true},
        {"logo shown", clip + 1.5, BootPhase::Logo, false},
        {"health notice", clip + 3.5, BootPhase::Health, true},
        {"default page under the notice", clip + 5.0, BootPhase::Health, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BootWindow& window = Window();
        window.ShowWindow();
        window.SetStage(BootPhase::CG);
        // The condition is never true, so the frame count ends the stepping: 0.5 s at 0.02 s a
        // frame gives 25 frames.
        loop->StepUntil([&] { return false; }, kFrame, std::chrono::seconds(30), std::int64_t(c.at / kFrame));
        ASSERT_EQ(window.curPhase(), c.phase);
        // Without this second owner the reference above may dangle after DestroyWindow, so from
        // there on only kept is used.
        std::shared_ptr<BootWindow> kept = c.keepObject ? window.shared_from_this() : nullptr;
        window.DestroyWindow();
        // Eight more simulated seconds give a routine that was wrongly left running the time to
        // show itself.
        loop->StepFrames(int(8 / kFrame), kFrame);
        if (kept) {
            EXPECT_EQ(kept->curPhase(), c.phase);  // nothing advanced it
        }
        EXPECT_EQ(loop->routines().RunningCount(), 0u);
        EXPECT_EQ(Node("BootWindow"), nullptr);
    }
    // Counted once for all seven rows, since the log gathers over the whole test.
    EXPECT_EQ(log.Count(LogType::Exception), 0u);
    EXPECT_EQ(log.Count(LogType::Error), 0u);
}

TEST_F(BootWindowTest, TheDownloadPromptAnswersThePlayersChoice) {
    BootWindow& window = Window();
    window.ShowWindow();
    std::ostringstream out;
    TextView view(out);

    // The prompt opens within the call; the task then stays pending until a button is pressed.
    Task<bool> first = window.ShowDownloadTips("1.20GB");
    EXPECT_TRUE(Active("go_downloadTips"));
    EXPECT_EQ(At<RichTextLabel>("BootWindow/go_downloadTips/text_content")->text(),
              "您当前正在使用移动网络，预计消耗1.20GB 流量，建议使用WiFi网络进行下载，以获得更好的体验");
    const std::string shown = view.Render();
    EXPECT_NE(shown.find("预计消耗1.20GB 流量"), std::string::npos) << shown;
    ASSERT_TRUE(view.ClickButton("继续下载"));
    // The click completes the task directly, so no frame is stepped before the result is read.
    ASSERT_TRUE(first.IsCompleted());
    EXPECT_TRUE(first.Result());
    EXPECT_FALSE(Active("go_downloadTips"));
    EXPECT_FALSE(loop->quitRequested());

    Task<bool> second = window.ShowDownloadTips("523.45MB");
    // The same panel has to open again after its first use, now with another size in its text.
    EXPECT_TRUE(Active("go_downloadTips"));
    view.Render();
    ASSERT_TRUE(view.ClickButton("退出游戏"));
    ASSERT_TRUE(second.IsCompleted());
    // Leaving the game answers false and asks the loop to quit, whereas going on with the download
    // did neither.
    EXPECT_FALSE(second.Result());
    EXPECT_TRUE(loop->quitRequested());
    EXPECT_TRUE(Active("go_downloadTips"));  // the application ends; the panel stays
    // Each prompt must take its listeners off both buttons, whichever was pressed; otherwise a
    // later click would also reach the finished prompt.
    EXPECT_EQ(At<Button>("BootWindow/go_downloadTips/root_btn/btn_downLoad")->onClick.ListenerCount(), 0u);
    EXPECT_EQ(At<Button>("BootWindow/go_downloadTips/root_btn/btn_exit")->onClick.ListenerCount(), 0u);
}

TEST_F(BootWindowTest, TheTerminalViewShowsTheDefaultPage) {
    BootWindow& window = Window();
    window.ShowWindow();
    // Starts at the health notice and so skips video and logo; its 2.5 s fit into the 3 s stepped
    // next.
    window.SetStage(BootPhase::Health);
    loop->StepFrames(int(3 / kFrame), kFrame);
    ASSERT_EQ(window.curPhase(), BootPhase::Version);
    // Both groups are faded in first, and the 10 frames below give 0.2 s for fades of 0.1 s.
    Task<void> background = window.DoBGFade(1, 0.1f);
    Task<void> bar = window.DoProgressBarFade(1, 0.1f);
    loop->StepFrames(10, kFrame);
    window.SetStatus("正在检查更新");
    // Half of the bar's 20 places, hence ten marks and ten dashes in the expected text.
    window._progressBar.spr_bar->SetValue(0.5f);
    window._progressBar.text_percent->SetText("50%");
    std::ostringstream out;
    TextView view(out);
    // The whole output is compared, so a hidden part that showed through, such as the notice or
    // the prompt, would fail here too.
    EXPECT_EQ(view.Render(),
              "== BootWindow ==\n"
              "版本号：1.0\n"
              "正在检查更新\n"
              "[##########----------]\n"
              "50%\n");
}

}  // namespace
