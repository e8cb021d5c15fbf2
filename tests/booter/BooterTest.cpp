/*
 * Tests the boot driver in parts: the rounding and screen-size arithmetic, what start-up does to
 * camera, render settings, texts and window, and the later steps that load code, scene root and
 * logic root. Most tests use StartUpOnlyBooter, which starts up without running the boot routine,
 * so that BootTestAccess can call one step at a time. The steps work on a package updated from a
 * local CDN tree, and their outcome is read from the log, the code runtime and the objects in the
 * scene. The step order matters: the logic root's component type comes from the game logic code,
 * so that code loads first. Two tests use the plain Booter to see the routine itself start and
 * end.
 */
#include "BooterTestSupport.h"
#include "Boot/BootLanguageMgr.h"
#include "demo/DemoPackage.h"
#include "engine/app/Application.h"
#include "engine/code/CodeRuntime.h"
#include "engine/core/FileIo.h"
#include "engine/ui/RichTextLabel.h"
#include "engine/ui/Screen.h"
#include "pack/BootPack.h"

using namespace engine;
using namespace Ostrin::RunTime::Boot;
using boottest::BooterTest;
using boottest::StartUpOnlyBooter;
using ostrin::test::BootTestAccess;
namespace fs = std::filesystem;

namespace {

// Used as a path below the assets folder and, unchanged, as part of the expected error text, so
// both must keep this exact form.
constexpr const char* kLogicRootLocation = "Assets/GameRes/rest/single/prefab/common/logicroot.prefab";

// Gives the camera a target to lose at start-up; the size is not checked.
struct DummyTexture : Texture {
    int width() const override { return 64; }
    int height() const override { return 64; }
};

// Half the value is rounded, ties going to the even neighbour, and then doubled. 2401 halves to
// 1200.5, rounds to 1200 and gives 2400; 2403 halves to 1201.5, rounds to 1202 and gives 2404. 1
// halves to 0.5 and rounds to 0, so the minimum of 2 applies. Values too large for the result,
// infinities and NaN also give 2.
TEST_F(BooterTest, RoundToEvenDoublesTheHalfRoundedToEvenAndIsAtLeastTwo) {
    const std::pair<float, std::int32_t> cases[] = {
        {2400, 2400}, {2401, 2400}, {2402, 2402}, {2403, 2404}, {5, 4},  {7, 8},   {1, 2},
        {0.4f, 2},    {0, 2},       {-10, 2},     {2336.6f, 2336},     {1e30f, 2}, {INFINITY, 2},
        {-INFINITY, 2}, {NAN, 2},
    };
    for (const auto& [v, expected] : cases) EXPECT_EQ(BootTestAccess::RoundToEven(v), expected) << v;
}

// The screen shrinks by the larger of the two ratios design to screen, so neither side falls below
// the design. For 3200x1440 the ratios are 0.6 and 0.75; 0.75 gives 2400x1080. For 2560x1600 they
// are 0.75 and 0.675, which gives 1920x1200. For 2778x1284 the width comes to about 2336.6 and is
// rounded to the even 2336. A ratio of 1 or more changes nothing, so a screen is never enlarged,
// and a design with a side of zero or less is ignored without a log line.
TEST_F(BooterTest, SetResolutionLowersTheScreenToTheDesignAspectOnly) {
    auto& driver = LoadBootScene<StartUpOnlyBooter>();
    struct Case {
        int sw, sh;       // the screen
        int dw, dh;       // the design
        int width, height;  // the screen afterwards
        const char* logged; // the whole log line, or null for none
    };
    const Case cases[] = {
        {3200, 1440, 1920, 1080, 2400, 1080, "分辨率调整为:2400x1080（原:3200x1440，设计比:1920x1080）"},
        {2400, 1080, 1920, 1080, 2400, 1080, "分辨率无需缩放，目前为:2400x1080"},
        {1440, 3200, 1920, 1080, 1080, 2400, "分辨率调整为:1080x2400（原:1440x3200，设计比:1080x1920）"},
        {2560, 1600, 1920, 1080, 1920, 1200, "分辨率调整为:1920x1200（原:2560x1600，设计比:1920x1080）"},
        {2048, 1536, 1920, 1080, 1920, 1440, "分辨率调整为:1920x1440（原:2048x1536，设计比:1920x1080）"},
        {1920, 1080, 1920, 1080, 1920, 1080, "分辨率无需缩放，目前为:1920x1080"},
        {1280, 720, 1920, 1080, 1280, 720, "分辨率无需缩放，目前为:1280x720"},
        {2778, 1284, 1920, 1080, 2336, 1080, "分辨率调整为:2336x1080（原:2778x1284，设计比:1920x1080）"},
        // A portrait design on a landscape screen is turned as well.
        {3200, 1440, 1080, 1920, 2400, 1080, "分辨率调整为:2400x1080（原:3200x1440，设计比:1920x1080）"},
        // Only one side smaller: nothing changes.
        {1920, 1200, 1920, 1080, 1920, 1200, "分辨率无需缩放，目前为:1920x1200"},
        {3200, 1440, 0, 1080, 3200, 1440, nullptr},
        {3200, 1440, 1920, -1, 3200, 1440, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " for " + std::to_string(c.dw) + "x" +
                     std::to_string(c.dh));
        // Starts windowed, so that full screen afterwards shows that the driver set a new
        // resolution.
        Screen::SetResolution(c.sw, c.sh, false);
        // The log grows over all the cases; the difference in size counts the lines of this one.
        const auto before = log.entries().size();
        BootTestAccess::SetResolution(driver, c.dw, c.dh);
        EXPECT_EQ(Screen::width(), c.width);
        EXPECT_EQ(Screen::height(), c.height);
        const bool changed = c.width != c.sw || c.height != c.sh;
        EXPECT_EQ(Screen::fullScreen(), changed);
        // Fatal, because the last entry is read next and must belong to this case.
        ASSERT_EQ(log.entries().size() - before, c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_EQ(log.entries().back().type, LogType::Log);
            EXPECT_EQ(log.entries().back().text, c.logged);
        }
    }
}

TEST_F(BooterTest, StartUpSetsUpCameraResolutionRenderTextsAndShowsTheWindow) {
    // Both passes share one log and one set of pipeline settings, so the logs are compared by
    // difference and the settings are spoiled anew in each pass.
    for (const bool mobile : {true, false}) {
        SCOPED_TRACE(mobile ? "mobile" : "desktop");
        profile.isMobilePlatform = mobile;
        profile.screenWidth = 3200;
        profile.screenHeight = 1440;
        ApplyProfile();
        Forget();
        // A reference to the live settings: after the scene has loaded, it reads what the driver
        // wrote.
        auto& pipeline = RenderPipelineSettings::Current();
        // Differs in all three values from what start-up must leave: no opaque texture, one
        // sample, scale 1.
        pipeline = {true, 4, 0.5f};
        const auto resolutionLogs = log.Count(LogType::Log, "分辨率");
        Camera* other = nullptr;
        // Spoils the camera before the driver starts up. Each property changed here is checked
        // below, so a reset dropped from start-up fails the test.
        auto& driver = LoadBootScene<StartUpOnlyBooter>([&](Camera& camera) {
            camera.targetTexture = std::make_shared<DummyTexture>();
            camera.allowMSAA = true;
            camera.depthTextureMode = DepthTextureMode::Depth;
            camera.clearFlags = CameraClearFlags::Skybox;
            auto& data = camera.GetPipelineData();
            data.renderPostProcessing = true;
            data.renderType = CameraRenderType::Overlay;
            other = &GameObject::Create("Other").AddComponent<Camera>();
            data.cameraStack.push_back(other);
        });

        EXPECT_EQ(Booter::instance(), &driver);
        ASSERT_TRUE(driver.uiRoot);
        EXPECT_EQ(driver.uiRoot->gameObject().name(), "UIRoot");
        Camera* camera = BootTestAccess::BootUICamera(driver);
        ASSERT_TRUE(camera);
        EXPECT_EQ(&camera->gameObject(), &driver.uiRoot->Find("UICamera")->gameObject());
        EXPECT_EQ(camera->targetTexture, nullptr);
        EXPECT_FALSE(camera->allowMSAA);
        EXPECT_EQ(camera->depthTextureMode, DepthTextureMode::None);
        EXPECT_EQ(camera->clearFlags, CameraClearFlags::SolidColor);
        EXPECT_EQ(camera->backgroundColor, (Color{0, 0, 0, 1}));
        // The pipeline data was already asked for while the camera was being spoiled; start-up
        // must use that component and not add a second.
        EXPECT_EQ(camera->gameObject().GetComponents<CameraPipelineData>().size(), 1u);
        const auto& data = camera->GetPipelineData();
        EXPECT_FALSE(data.renderPostProcessing);
        EXPECT_EQ(data.renderType, CameraRenderType::Base);
        EXPECT_TRUE(data.cameraStack.empty());
        EXPECT_FALSE(pipeline.supportsCameraOpaqueTexture);
        EXPECT_EQ(pipeline.msaaSampleCount, 1);
        EXPECT_EQ(pipeline.renderScale, 1.0f);

        // The resolution cap runs on mobile platforms only.
        EXPECT_EQ(Screen::width(), mobile ? 2400 : 3200);
        EXPECT_EQ(log.Count(LogType::Log, "分辨率") - resolutionLogs, mobile ? 1u : 0u);

        // The texts are loaded before the window is built: its version line is a text.
        EXPECT_EQ(BootLanguageMgr::Instance().Get(-40131563), "正在连接服务器…");
        auto* line = driver.uiRoot->Find("BootWindow/go_def/Background/Text_version");
        ASSERT_TRUE(line);
        EXPECT_EQ(line->gameObject().GetComponent<RichTextLabel>()->text(), "版本号：1.0");
        // The window is shown in phase CG, its opening not started.
        auto* window = driver.uiRoot->Find("BootWindow");
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->gameObject().activeSelf());
        EXPECT_EQ(BootWindow::instance().curPhase(), BootPhase::CG);
        // Frames pass, yet the video object stays hidden, because this driver never runs the
        // routine that starts the opening.
        loop->StepFrames(3);
        EXPECT_FALSE(driver.uiRoot->Find("BootWindow/go_video")->gameObject().activeSelf());
        EXPECT_EQ(log.Count(LogType::Error) + log.Count(LogType::Exception), 0u);
    }
}

TEST_F(BooterTest, TheLastDriverCreatedIsTheInstanceAndStartingItStartsTheOpening) {
    auto& first = LoadBootScene<StartUpOnlyBooter>();
    // A plain Booter, whose routine does start. Creating it replaces the instance at once, but the
    // routine waits for the first frame, hence a count of 0 and then 1.
    auto& second = GameObject::Create("Booter").AddComponent<Booter>();
    EXPECT_EQ(Booter::instance(), &second);
    EXPECT_FALSE(first.isDebugMode);
    EXPECT_EQ(first.modeStr(), "Release");
    EXPECT_EQ(second.RunningCount(), 0u);
    loop->StepFrames(1);
    // Started: the boot routine runs on the driver and has begun the opening video.
    EXPECT_EQ(second.RunningCount(), 1u);
    EXPECT_EQ(first.RunningCount(), 0u);
    EXPECT_TRUE(second.uiRoot->Find("BootWindow/go_video")->gameObject().activeSelf());
    Object::DestroyImmediate(&second.gameObject());
    // The instance does not fall back to the first driver, although that one still exists.
    EXPECT_EQ(Booter::instance(), nullptr);
}

// The code and logic-root steps against the demo package, updated from its CDN tree.
class BooterStepsTest : public BooterTest {
protected:
    // Loading the scene runs start-up here, so each test begins with a ready driver on which no
    // boot step has run.
    BooterStepsTest() : driver(LoadBootScene<StartUpOnlyBooter>()) {}

    // Starts one step, runs frames until its task ends and reads the result. The function returns
    // void because a fatal assertion needs that; such a failure leaves this helper, and the
    // calling test goes on.
    template <class Step>
    void Run(Step step) {
        auto task = step(driver);
        ASSERT_TRUE(Finish(task));
        task.Result();
    }
    std::size_t Errors() const { return log.Count(LogType::Error) + log.Count(LogType::Exception); }

    StartUpOnlyBooter& driver;
};

TEST_F(BooterStepsTest, TheDemoPackagesMetadataCodeSceneRootAndLogicRootLoad) {
    auto package = ostrin::test::UpdateDemoPackage(*loop, cdn.Url("/cdn"), temp / "cache");
    ASSERT_TRUE(package);

    // The steps follow in boot order, and the checks after each show what it alone has added.
    Run(BootTestAccess::LoadMetadataForAOTAssemblies);
    for (const char* library : {"mscorlib", "System", "System.Core"})
        EXPECT_TRUE(CodeRuntime::Metadata().HasMetadata(library)) << library;
    Run(BootTestAccess::LoadGameLogicAssembly);
    ASSERT_TRUE(CodeRuntime::FindLibrary("Assembly-CSharp"));
    // Both code handles are released: their bundles go with the unused assets.
    EXPECT_TRUE(package->UnloadUnusedAssetsAsync()->succeeded());
    // A bundle stays loaded while a handle uses it, so zero means that neither code step kept one.
    EXPECT_EQ(package->loadedBundleCount(), 0u);

    // This step answers at once with a bool and needs no frames, so it does not go through Run.
    EXPECT_TRUE(BootTestAccess::LoadSceneRoot(driver));
    GameObject* sceneRoot = GameObject::Find("SceneRoot");
    ASSERT_TRUE(sceneRoot);
    EXPECT_EQ(sceneRoot->transform().parent(), nullptr);
    EXPECT_TRUE(sceneRoot->transform().Find("Main Camera"));
    // A scene root already there is taken as it is.
    EXPECT_TRUE(BootTestAccess::LoadSceneRoot(driver));
    EXPECT_EQ(GameObject::Find("SceneRoot"), sceneRoot);

    Run(BootTestAccess::LoadGameLogicPrefab);
    GameObject* logicRoot = GameObject::Find("logicroot");
    ASSERT_TRUE(logicRoot);
    // The component on the new logic root writes its line when it starts, which takes a frame.
    loop->StepFrames(1);
    EXPECT_EQ(log.Count(LogType::Log, "GameLogic: Game logic running on logicroot"), 1u);
    // The logic root's template stays loaded.
    EXPECT_EQ(package->UnloadUnusedAssetsAsync()->succeeded(), true);
    EXPECT_EQ(package->loadedBundleCount(), 1u);
    EXPECT_EQ(Errors(), 0u);

    // The logic root is kept across scene loads, the scene root is not.
    Ref<GameObject> keptRoot = logicRoot;
    // The Ref taken above can be tested after this load even if the object was destroyed; the
    // plain pointer could not.
    SceneManager::LoadScene("Next", [] {});
    EXPECT_TRUE(keptRoot);
    EXPECT_EQ(GameObject::Find("SceneRoot"), nullptr);
}

TEST_F(BooterStepsTest, ALogicRootAlreadyThereIsDestroyedAndAFramePassesBeforeTheNewOne) {
    ASSERT_TRUE(ostrin::test::UpdateDemoPackage(*loop, cdn.Url("/cdn"), temp / "cache"));
    Run(BootTestAccess::LoadGameLogicAssembly);  // the logic root's component type
    // A bare object is enough, since the step looks for the old root by name.
    Ref<GameObject> old = &GameObject::Create("logicroot");
    const auto frame = loop->frameCount();
    // The step runs up to its first wait within this call. The old root is therefore gone before
    // any frame has passed, while the new one is not there yet.
    auto task = BootTestAccess::LoadGameLogicPrefab(driver);
    EXPECT_FALSE(old);  // at once
    EXPECT_FALSE(task.IsCompleted());
    EXPECT_EQ(GameObject::Find("logicroot"), nullptr);
    ASSERT_TRUE(Finish(task));
    // The wait keeps the old and the new root out of the same frame.
    EXPECT_GE(loop->frameCount() - frame, 1);
    GameObject* fresh = GameObject::Find("logicroot");
    ASSERT_TRUE(fresh);
    // The bare object had no children, so this child shows that the new root came from the
    // template.
    EXPECT_TRUE(fresh->transform().Find("GameCanvas"));
}

// A package packed from the demo's assets with faults: a metadata file the runtime
// refuses beside the good ones, a code file that is no library, no logic-root template.
TEST_F(BooterStepsTest, RefusedCodeFilesAreLoggedAndTheStepsGoOn) {
    // The faults go into a copy below the temporary folder; the demo's own assets stay as they are
    // for other tests.
    const fs::path assets = temp / "assets";
    fs::copy(OSTRIN_DEMO_ASSETS, assets, fs::copy_options::recursive);
    const fs::path aot = assets / "Assets/GameRes/rest/cab/bottom/code/aot";
    engine::WriteFileBytes(aot / "Broken.bytes", "no metadata image");
    engine::WriteFileBytes(assets / "Assets/GameRes/rest/single/code/Assembly-CSharp.bytes", "no library");
    // The file is removed and the description below names no bundle for it, so the package has no
    // entry at this location.
    fs::remove(assets / kLogicRootLocation);
    ostrin::pack::BootPackJob job;
    job.assets = assets;
    job.description = R"({"package": "DefaultPackage", "bundles": [
        {"name": "code_aot", "codeFiles": ["Assets/GameRes/rest/cab/bottom/code/aot"], "tags": ["code"]},
        {"name": "code_gamelogic", "codeFiles": ["Assets/GameRes/rest/single/code/Assembly-CSharp.bytes"], "tags": ["code"]}]})";
    job.cdn = temp / "faulty";
    // Fills the job's record, which must be done before Pack uses the job.
    ostrin::pack::ParseCodeVersion(OSTRIN_DEMO_CODE_VERSION, job.record);
    ostrin::pack::Pack(job);
    cdn.ServeFolder("/faulty", job.cdn);
    ASSERT_TRUE(ostrin::test::UpdatePackage(*loop, ostrin::test::DemoPackageUrl(cdn.Url("/faulty")), temp / "cache"));

    Run(BootTestAccess::LoadMetadataForAOTAssemblies);
    // The runtime's code by name, two blanks, the asset's name; the files after it load
    // (in a process that loaded them before, they are refused as already loaded).
    EXPECT_EQ(log.Count(LogType::Error, "补充元数据失败: BadMagic  Broken"), 1u);
    // Allows no refusal besides Broken and files loaded earlier in the process. In a fresh process
    // this is 1 = 1 + 0; with three files loaded before, it is 4 = 1 + 3.
    EXPECT_EQ(log.Count(LogType::Error, "补充元数据失败: "),
              1u + log.Count(LogType::Error, "补充元数据失败: AlreadyLoaded  "));
    for (const char* library : {"mscorlib", "System", "System.Core"})
        EXPECT_TRUE(CodeRuntime::Metadata().HasMetadata(library)) << library;

    // Run still expects the task to end normally: a refused library is logged and does not throw.
    Run(BootTestAccess::LoadGameLogicAssembly);
    EXPECT_EQ(log.Count(LogType::Error, "Assembly-CSharp 程序集载入失败!!"), 1u);

    Run(BootTestAccess::LoadGameLogicPrefab);
    EXPECT_EQ(log.Count(LogType::Error, std::string("文件：") + kLogicRootLocation + "未找到！！"), 1u);
    EXPECT_EQ(GameObject::Find("logicroot"), nullptr);
}

TEST_F(BooterStepsTest, NoSceneRootTemplateIsLoggedAndAnswersFalse) {
    // The template is read when the step runs, so removing it after the fixture has loaded the
    // scene is early enough.
    fs::remove(temp / "res/SceneRoot.prefab");
    EXPECT_FALSE(BootTestAccess::LoadSceneRoot(driver));
    EXPECT_EQ(log.Count(LogType::Error, "SceneRoot 未找到: Resources/SceneRoot"), 1u);
    EXPECT_EQ(GameObject::Find("SceneRoot"), nullptr);
}

// The boot routine as the engine starts it: the opening runs to its last phase, then an
// exception escaping the update check (no build settings) reaches the log and ends it.
TEST_F(BooterTest, AnExceptionInAStepEndsTheBootRoutineAndTheScreenStays) {
    // Removed before the scene loads. Start-up and the opening do not need this file, so the boot
    // still reaches phase Version.
    fs::remove(temp / "res/ResourceServiceSettings.json");
    auto& driver = LoadBootScene();
    // Waiting for the phase first proves that the opening ran to its end, and that the routine did
    // not stop earlier for another reason.
    ASSERT_TRUE(loop->StepUntil([&] { return BootWindow::instance().curPhase() == BootPhase::Version; }, 1.0 / 60,
                                std::chrono::seconds(30)));
    ASSERT_TRUE(loop->StepUntil([&] { return driver.RunningCount() == 0; }, 1.0 / 60, std::chrono::seconds(30)));
    EXPECT_EQ(log.Count(LogType::Exception, "ResourceServiceSettings"), 1u);
    // The channel line was never logged, so the exception came before that point of the update
    // check.
    EXPECT_EQ(log.Count(LogType::Log, "当前渠道"), 0u);
    // The window keeps its last status text: the ending routine neither hides the screen nor
    // changes it.
    EXPECT_EQ(BootWindow::instance()._progressBar.text_status->text(), "正在连接服务器…");
    EXPECT_TRUE(driver.uiRoot->Find("BootWindow")->gameObject().activeSelf());
    EXPECT_FALSE(CodeRuntime::FindLibrary("Assembly-CSharp"));
    EXPECT_EQ(GameObject::Find("SceneRoot"), nullptr);
}

}  // namespace
