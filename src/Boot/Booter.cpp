/*
 * Drives the boot from the first scene to the game logic. Awake prepares the UI camera, render
 * settings, language texts and boot window; Start launches Boot, a routine that plays the opening,
 * initialises the SDKs, checks for updates, loads the code and places the scene root and logic
 * prefab. These steps run one after another, apart from the release of unused assets, which is
 * started and not awaited. A failed update check or a missing scene root ends the routine early,
 * while failed code or prefab loads are logged and the routine goes on.
 */
#include "Boot/Booter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Boot/BIReporter/JsonBIReporter.h"
#include "Boot/BootLanguageMgr.h"
#include "Boot/BootUtil.h"
#include "Boot/BootWindow.h"
#include "Boot/BuglyCrashReport.h"
#include "Boot/ChannelInfo.h"
#include "Boot/GameStep.h"
#include "Boot/RSSMgr.h"
#include "Boot/StoreSdk.h"
#include "Boot/VersionMgr.h"
#include "engine/app/Application.h"
#include "engine/assets/AssetObjects.h"
#include "engine/assets/AssetSystem.h"
#include "engine/assets/ResourcePackage.h"
#include "engine/code/CodeRuntime.h"
#include "engine/core/Log.h"
#include "engine/core/ProcessState.h"
#include "engine/core/Wait.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Template.h"
#include "engine/text/CompositeFormat.h"
#include "engine/ui/Screen.h"

namespace Ostrin::RunTime::Boot {
namespace {

// Status texts of the update check: while the channel configuration is requested, and
// once it is in and the version check begins.
constexpr std::int32_t kStatusChannel = -40131563;
constexpr std::int32_t kStatusVersion = -705928974;

constexpr std::int32_t kDesignWidth = 1920;
constexpr std::int32_t kDesignHeight = 1080;

constexpr const char* kPackageName = "DefaultPackage";
constexpr const char* kAotMetadataLocation = "Assets/GameRes/rest/cab/bottom/code/aot/System.bytes";
constexpr const char* kGameLogicLocation = "Assets/GameRes/rest/single/code/Assembly-CSharp.bytes";
constexpr const char* kLogicRootLocation = "Assets/GameRes/rest/single/prefab/common/logicroot.prefab";
constexpr const char* kLogicRootName = "logicroot";

std::string Format(std::string_view format, std::vector<std::string> args) { return engine::FormatComposite(format, args); }

std::shared_ptr<engine::assets::ResourcePackage> DefaultPackage() {
    auto package = engine::assets::AssetSystem::GetPackage(kPackageName);
    if (!package) throw std::runtime_error(std::string("boot: there is no resource package '") + kPackageName + "'");
    return package;
}

// A code file's bytes restored from their stored order; none for an asset that is not
// a byte file.
std::optional<std::vector<std::uint8_t>> RestoredCode(const engine::assets::AssetObject* asset) {
    // A null asset fails this cast too and gives nullopt. The bytes go into a vector of their own,
    // so restoring the order in place leaves the asset's data unchanged.
    const auto* file = dynamic_cast<const engine::assets::TextAsset*>(asset);
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> bytes = file->bytes();
    BootUtil::DecryptBytesArray(bytes);
    return bytes;
}

// Drops the loaded bundles that no handle uses; a failure goes to the log.
engine::Task<void> ReleaseUnusedAssets(std::shared_ptr<engine::assets::ResourcePackage> package) {
    auto release = package->UnloadUnusedAssetsAsync();
    co_await *release;
    if (!release->succeeded()) {
        throw std::runtime_error(std::string("boot: releasing the unused assets of '") + kPackageName +
                                 "' failed: " + release->error());
    }
}

}  // namespace

void Booter::Awake() {
    static const bool registered = (engine::RegisterProcessReset([] { _instance = nullptr; }), true);
    (void)registered;
    _instance = this;

    engine::GameObject* root = engine::GameObject::Find("UIRoot");
    if (!root) throw std::runtime_error("boot driver: the boot scene has no scene object 'UIRoot'");
    uiRoot = &root->transform();
    engine::Transform* cameraNode = uiRoot->Find("UICamera");
    engine::Camera* camera = cameraNode ? cameraNode->gameObject().GetComponent<engine::Camera>() : nullptr;
    if (!camera) throw std::runtime_error("boot driver: 'UIRoot/UICamera' carries no camera");
    _bootUICamera = camera;

    camera->targetTexture = nullptr;
    _bootUICameraData = &camera->GetPipelineData();
    camera->allowMSAA = false;
    camera->depthTextureMode = engine::DepthTextureMode::None;
    _bootUICameraData->renderPostProcessing = false;
    SetupBootUICamera();
    SetRenderPipeline();
    // The texts must be ready before the window: the first instance() builds it, and LoadWindow
    // already formats the version line through BootLanguageMgr.
    BootLanguageMgr::Instance().Initialization();
    BootWindow::instance().ShowWindow();
}

void Booter::Start() { StartRoutine(Boot()); }

void Booter::SetupBootUICamera() {
    if (engine::Application::isMobilePlatform()) SetResolution(kDesignWidth, kDesignHeight);
    _bootUICamera->clearFlags = engine::CameraClearFlags::SolidColor;
    _bootUICamera->backgroundColor = {0, 0, 0, 1};
    _bootUICameraData->renderType = engine::CameraRenderType::Base;
    _bootUICameraData->cameraStack.clear();
}

// Lowers the resolution to a size that keeps the screen's aspect and still covers the design size;
// it never enlarges. A 3200x1440 screen has aspect 2.22, above 1.78, so the height stays 1080 and
// the width becomes 2400. A 2048x1536 screen has 1.33, so the width stays 1920 and the height
// becomes 1440. Sizes below 1 are ignored, which also rules out a division by zero.
void Booter::SetResolution(std::int32_t designWidth, std::int32_t designHeight) {
    const std::int32_t sw = engine::Screen::width();
    const std::int32_t sh = engine::Screen::height();
    if (designWidth < 1 || designHeight < 1 || sw < 1 || sh < 1) return;

    // The design size turned to the screen's orientation.
    const bool sameOrientation = (sw >= sh) == (designWidth >= designHeight);
    // On a 1440x3200 screen this gives W = 1080 and H = 1920. A square screen counts as landscape
    // because of the >=.
    const std::int32_t W = sameOrientation ? designWidth : designHeight;
    const std::int32_t H = sameOrientation ? designHeight : designWidth;

    const float aspect = float(sw) / float(sh);
    std::int32_t width = W;
    std::int32_t height = H;
    if (aspect >= float(W) / float(H)) {
        width = RoundToEven(aspect * float(H));
    } else {
        height = RoundToEven(float(W) / aspect);
    }

    // Both sides must shrink: a 2400x1080 screen yields 2400x1080 again and is left alone.
    if (width < sw && height < sh) {
        engine::Screen::SetResolution(width, height, true);
        engine::Log::Info(Format("分辨率调整为:{0}x{1}（原:{2}x{3}，设计比:{4}x{5}）",
                                 {std::to_string(width), std::to_string(height), std::to_string(sw), std::to_string(sh),
                                  std::to_string(W), std::to_string(H)}));
    } else {
        engine::Log::Info(Format("分辨率无需缩放，目前为:{0}x{1}", {std::to_string(sw), std::to_string(sh)}));
    }
}

std::int32_t Booter::RoundToEven(float v) {
    // Halving, rounding and doubling gives an even result. 2401 halves to 1200.5, where the tie
    // goes to 1200 and gives 2400; 2403 halves to 1201.5, goes to 1202 and gives 2404.
    const float half = v * 0.5f;
    // Nearest whole number, ties to the even one, whatever the rounding mode.
    const double h = half;
    const double below = std::floor(h);
    const double rest = h - below;
    double r = below;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(below, 2.0) != 0.0)) r = below + 1;
    const double doubled = 2 * r;
    // An infinite or not representable value converts to the smallest integer, which the
    // lower bound of 2 then replaces.
    if (!(doubled >= double(std::numeric_limits<std::int32_t>::min()) &&
          doubled <= double(std::numeric_limits<std::int32_t>::max()))) {
        // NaN ends here as well, since comparisons with it are false and the condition is negated.
        return 2;
    }
    // An input of 1 halves to 0.5, rounds to 0 and is raised to 2.
    return std::max<std::int32_t>(2, std::int32_t(doubled));
}

void Booter::SetRenderPipeline() {
    // These settings belong to the pipeline, not to one camera as in Awake. A sample count of 1
    // means no multisampling.
    engine::RenderPipelineSettings& settings = engine::RenderPipelineSettings::Current();
    settings.supportsCameraOpaqueTexture = false;
    settings.msaaSampleCount = 1;
    settings.renderScale = 1.0f;
}

engine::Task<void> Booter::Boot() {
    BootWindow::instance().SetStage(BootPhase::CG);
    // SetStage only starts the opening, so this wait is what holds the boot back until
    // ShowHealthInfo sets Version.
    auto opening = BootWindow::instance().WaitToVersionPhase();
    co_await opening;

    InitPlatformSDKs();

    auto update = CheckUpdate();
    const bool updated = co_await update;
    if (!updated) co_return;

    auto metadata = LoadMetadataForAOTAssemblies();
    co_await metadata;
    auto code = LoadGameLogicAssembly();
    co_await code;

    if (!LoadSceneRoot()) co_return;

    // Both code loaders have released their handles by now, so their bundles can count as unused.
    // The release runs beside the prefab load, and a failure in it does not stop the boot.
    StartRoutine(ReleaseUnusedAssets(DefaultPackage()));

    auto logicRoot = LoadGameLogicPrefab();
    co_await logicRoot;
}

void Booter::InitPlatformSDKs() {
    BuglyCrashReport::Init();
    StoreSdk::Instance().Init();
}

engine::Task<bool> Booter::CheckUpdate() {
    // The text is set before the fades, so it is in place when the progress block appears. The
    // fades run in turn, about 0.2 seconds together.
    BootWindow::instance().SetStatus(BootLanguageMgr::Instance().Get(kStatusChannel));
    auto background = BootWindow::instance().DoBGFade(1, 0.1f);
    co_await background;
    auto progress = BootWindow::instance().DoProgressBarFade(1, 0.1f);
    co_await progress;

    engine::Log::Info("当前渠道: " + RSSMgr::instance().channel().value_or(""));
    // Must finish before GetDebugMode reads the current configuration, or the flag would be taken
    // from a configuration not yet loaded.
    auto channel = ChannelInfo::instance().LoadChannelInfo(std::nullopt);
    co_await channel;
    JsonBIReporter::Instance().Track("base_001", "device", GameStep{100});
    isDebugMode = GetDebugMode();
    BootWindow::instance().SetStatus(BootLanguageMgr::Instance().Get(kStatusVersion));

    auto versionCheck = VersionMgr::instance().DoUpdate(BootWindow::instance()._progressBar);
    co_return co_await versionCheck;
}

bool Booter::GetDebugMode() {
    // Without a current configuration the answer is false.
    const ChannelConfig* config = ChannelInfo::instance().CurConfig();
    return config && config->White;
}

engine::Task<void> Booter::LoadMetadataForAOTAssemblies() {
    auto handle = DefaultPackage()->LoadAllAssetsAsync(kAotMetadataLocation, 0);
    co_await *handle;
    // A failed load is logged, and the loop still runs over whatever assets the handle holds. Each
    // asset is judged by itself: one that is not a byte file, or that the runtime refuses, is
    // logged and the next is tried.
    if (!handle->succeeded()) engine::Log::Error("补充元数据载入失败: " + handle->error());
    for (const auto& asset : handle->allAssetObjects()) {
        const auto bytes = RestoredCode(asset.get());
        if (!bytes) {
            engine::Log::Error(Format("补充元数据失败: {0}  {1}", {"NotAByteFile", asset->name()}));
            continue;
        }
        const engine::MetadataLoadCode result =
            engine::CodeRuntime::LoadMetadataForAOTAssembly(*bytes, engine::MetadataMode::SuperSet);
        if (result != engine::MetadataLoadCode::Ok) {
            engine::Log::Error(Format("补充元数据失败: {0}  {1}", {std::string(engine::ToString(result)), asset->name()}));
        }
    }
    handle->Release();
}

engine::Task<void> Booter::LoadGameLogicAssembly() {
    auto handle = DefaultPackage()->LoadAssetAsync(kGameLogicLocation, 0);
    co_await *handle;
    const auto bytes = RestoredCode(handle->assetObject().get());
    // Missing bytes write two log lines, this one with the location and the handle's error and the
    // general one below. A library that the runtime refuses writes the general one alone.
    if (!bytes) engine::Log::Error(std::string("游戏逻辑代码未载入: ") + kGameLogicLocation + " " + handle->error());
    if (!bytes || !engine::CodeRuntime::LoadLibrary(*bytes)) engine::Log::Error("Assembly-CSharp 程序集载入失败!!");
    handle->Release();
}

bool Booter::LoadSceneRoot() {
    // An existing root is kept, so repeated calls do not add another. A new one is given the same
    // name, which lets this search find it later.
    if (engine::GameObject::Find(SceneRootResourceName)) return true;
    const auto sceneRoot = engine::Template::Load(SceneRootResourceName);
    if (!sceneRoot) {
        engine::Log::Error("SceneRoot 未找到: Resources/SceneRoot");
        return false;
    }
    sceneRoot->Instantiate().SetName(SceneRootResourceName);
    return true;
}

engine::Task<void> Booter::LoadGameLogicPrefab() {
    // The logic root found from an earlier run is destroyed and a frame passes before the new one
    // is made, so the two do not exist side by side.
    if (engine::GameObject* existing = engine::GameObject::Find(kLogicRootName)) {
        engine::Object::DestroyImmediate(existing);
        auto frame = engine::NextFrame();
        co_await frame;
    }
    auto handle = DefaultPackage()->LoadAssetAsync<engine::assets::TemplateAsset>(kLogicRootLocation, 0);
    co_await *handle;
    if (const auto logicRoot = handle->GetAssetObject<engine::assets::TemplateAsset>()) {
        engine::GameObject& instance = logicRoot->value().Instantiate();
        instance.SetName(kLogicRootName);
        engine::Object::DontDestroyOnLoad(&instance);
    } else {
        engine::Log::Error(std::string("文件：") + kLogicRootLocation + "未找到！！");
    }
    // The handle is kept in a member, not released as in the code loaders: ReleaseUnusedAssets
    // drops bundles that no handle uses, and the logic root in the scene still depends on this
    // one.
    logicRootHandle_ = std::move(handle);
}

}  // namespace Ostrin::RunTime::Boot
