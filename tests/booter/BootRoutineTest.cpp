#include <sstream>

#include "BooterTestSupport.h"
#include "boot/SignedTestServers.h"
#include "engine/code/CodeRuntime.h"
#include "engine/net/HttpSettings.h"
#include "engine/ui/TextView.h"
#include "support/PortLock.h"

using namespace engine;
using namespace Ostrin::RunTime::Boot;
using boottest::BooterTest;
using ostrin::test::ChannelTestServer;
using ostrin::loopback::LoopbackServer;
namespace fs = std::filesystem;

namespace {

// The whole boot as the engine runs it, on an Android profile over Wi-Fi: the channel
// server on its fixed HTTPS port, the analytics sink the configuration names, the CDN
// serving the demo package's tree.
class BootRoutineTest : public BooterTest {
protected:
    BootRoutineTest() {
        profile.platform = RuntimePlatform::Android;
        profile.internetReachability = NetworkReachability::ReachableViaLocalAreaNetwork;
        ApplyProfile();
        channel = std::make_unique<ChannelTestServer>(LoopbackServer::Scheme::Https, 9001);
        HttpSettings::SetExtraCaFile(channel->http().certificateFile());
        channel->ServeChannel("dev");
        AnswerChannel(R"({"code":0,"data":{"White":false,"BiServer":")" + bi.Url() + R"("}})");
        // Every message with the boot window's phase at that moment.
        hook = Log::AddMessageHook([this](const std::string& text, const std::string&, LogType) {
            messages.push_back({text, BootWindow::instance().curPhase()});
        });
    }
    ~BootRoutineTest() override {
        Log::RemoveMessageHook(hook);
        HttpSettings::SetExtraCaFile(std::nullopt);
    }

    void AnswerChannel(const std::string& body) { channel->Script({{200, body}}); }

    // Steps frames until done() holds. Game time passes until the update check has
    // begun (the opening and its fades); then frames pass without time, so that network
    // round trips cost no game time.
    bool StepUntilDone(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop->Step(IndexOf("当前渠道") < 0 ? 1.0 / 60 : 0);
        }
        return true;
    }
    // Runs the boot scene until the driver's routines have ended, and one frame more.
    Booter& RunBoot() {
        Booter& driver = LoadBootScene();
        EXPECT_TRUE(StepUntilDone([&] { return driver.RunningCount() == 0 && loop->frameCount() > 0; }));
        loop->Step(0);
        return driver;
    }
    // The index of the first message containing the fragment; -1 when none.
    long IndexOf(const std::string& fragment) const {
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (messages[i].text.find(fragment) != std::string::npos) return long(i);
        return -1;
    }
    bool StepsReported(int step) const {
        for (const auto& seen : bi.seen())
            if (seen.request.body.find("\\\"step\\\":" + std::to_string(step)) != std::string::npos ||
                seen.request.body.find("\"step\":" + std::to_string(step)) != std::string::npos)
                return true;
        return false;
    }

    struct Message {
        std::string text;
        BootPhase phase;
    };
    ostrin::test::PortLock channelPort{9001};  // taken before the server starts
    std::unique_ptr<ChannelTestServer> channel;
    ostrin::test::BiTestServer bi;
    std::vector<Message> messages;
    Log::HookId hook{};
};

TEST_F(BootRoutineTest, TheBootRunsItsStepsInOrderUpToTheLogicRoot) {
    Booter& driver = RunBoot();
    const char* order[] = {
        "[Bugly] CrashReport initialized",  // the platform services, after the opening
        "AppStore: core started",
        "当前渠道: dev",                       // the update check
        "服务器列表地址:https://127.0.0.1:9001/channel/dev",
        "本地程序版本号:1000000  远程程序版本号:1000000",  // the version check
        "code library Assembly-CSharp loaded",  // the game logic code
        "GameLogic: Game logic running on logicroot",
    };
    long last = -1;
    for (const char* fragment : order) {
        const long at = IndexOf(fragment);
        EXPECT_GT(at, last) << fragment;
        if (at < 0) continue;
        last = at;
    }
    ASSERT_GE(IndexOf("[Bugly] CrashReport initialized"), 0);
    EXPECT_EQ(messages[std::size_t(IndexOf("[Bugly] CrashReport initialized"))].phase, BootPhase::Version);
    EXPECT_EQ(log.Count(LogType::Error) + log.Count(LogType::Exception), 0u);

    EXPECT_TRUE(StepUntilDone([&] { return StepsReported(100); }));
    EXPECT_FALSE(driver.isDebugMode);
    for (const char* library : {"mscorlib", "System", "System.Core"})
        EXPECT_TRUE(CodeRuntime::Metadata().HasMetadata(library)) << library;
    EXPECT_TRUE(GameObject::Find("SceneRoot"));
    EXPECT_TRUE(GameObject::Find("logicroot"));
    EXPECT_EQ(BootWindow::instance()._progressBar.cg->alpha(), 1.0f);
}

TEST_F(BootRoutineTest, AWhiteListedChannelPicksTheDebugBranch) {
    AnswerChannel(R"({"code":0,"data":{"White":true}})");
    Booter& driver = LoadBootScene();
    ASSERT_TRUE(StepUntilDone([&] { return IndexOf("本地程序版本号") >= 0 || IndexOf("CNDVersion") >= 0; }));
    EXPECT_TRUE(driver.isDebugMode);
    EXPECT_EQ(driver.modeStr(), "Debug");
    // The demo tree has no debug branch: the record is asked for there, again and again.
    EXPECT_GE(IndexOf("/Android/Debug/VersionInfo.json"), 0);
}

TEST_F(BootRoutineTest, AnUpdateCheckAnsweringFalseEndsTheBootBeforeTheCode) {
    // On carrier data the package update asks first; the player declines.
    profile.internetReachability = NetworkReachability::ReachableViaCarrierDataNetwork;
    ApplyProfile();
    Booter& driver = LoadBootScene();
    std::ostringstream screen;
    TextView view(screen);
    ASSERT_TRUE(StepUntilDone([&] {
        view.Render();
        return view.ClickButton("退出游戏");
    }));
    ASSERT_TRUE(StepUntilDone([&] { return driver.RunningCount() == 0; }));
    EXPECT_FALSE(CodeRuntime::FindLibrary("Assembly-CSharp"));
    EXPECT_FALSE(CodeRuntime::Metadata().HasMetadata("mscorlib"));
    EXPECT_EQ(GameObject::Find("SceneRoot"), nullptr);
    EXPECT_EQ(GameObject::Find("logicroot"), nullptr);
    EXPECT_TRUE(driver.uiRoot->Find("BootWindow")->gameObject().activeSelf());
}

TEST_F(BootRoutineTest, NoSceneRootEndsTheBootBeforeTheLogicRoot) {
    fs::remove(temp / "res/SceneRoot.prefab");
    RunBoot();
    EXPECT_TRUE(CodeRuntime::FindLibrary("Assembly-CSharp"));
    EXPECT_EQ(log.Count(LogType::Error, "SceneRoot 未找到: Resources/SceneRoot"), 1u);
    EXPECT_EQ(GameObject::Find("logicroot"), nullptr);
    EXPECT_EQ(IndexOf("GameLogic: Game logic running"), -1);
}

TEST_F(BootRoutineTest, AChannelAnswerThatIsNoObjectEndsTheBootInTheUpdateCheck) {
    AnswerChannel("[1, 2]");
    Booter& driver = RunBoot();
    EXPECT_EQ(log.Count(LogType::Exception, "the answer is a JSON array, not an object"), 1u);
    EXPECT_EQ(IndexOf("本地程序版本号"), -1);
    EXPECT_FALSE(StepsReported(100));
    EXPECT_FALSE(CodeRuntime::FindLibrary("Assembly-CSharp"));
    EXPECT_EQ(GameObject::Find("SceneRoot"), nullptr);
    EXPECT_TRUE(driver.uiRoot->Find("BootWindow")->gameObject().activeSelf());
}

}  // namespace
