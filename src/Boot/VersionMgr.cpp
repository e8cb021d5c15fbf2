#include "Boot/VersionMgr.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "Boot/BIReporter/JsonBIReporter.h"
#include "Boot/BootLanguageMgr.h"
#include "Boot/BootUtil.h"
#include "Boot/BootWindow.h"
#include "Boot/GameOffsetDecryptor.h"
#include "Boot/GameStep.h"
#include "Boot/GameUpdateTipsWindow.h"
#include "Boot/RSSMgr.h"
#include "Boot/RemoteServices.h"
#include "Boot/StoreSdk.h"
#include "engine/app/Application.h"
#include "engine/app/PlayerPrefs.h"
#include "engine/assets/AssetSystem.h"
#include "engine/core/AwaitRoutine.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/ProcessState.h"
#include "engine/core/Wait.h"
#include "engine/core/WallClock.h"
#include "engine/net/WebRequest.h"
#include "engine/text/AtomicFile.h"

namespace Ostrin::RunTime::Boot {
namespace {
constexpr const char* kNoVersion = "1.0";

// Boot texts of the version check.
constexpr std::int32_t kFetchingVersionText = -237164907;
constexpr std::int32_t kVersionRetryText = -370496541;
constexpr std::int32_t kVersionSeriesFailedText = -649337744;
constexpr std::int32_t kAppUpdateSizeText = -1137160107;
// Boot texts of the package update.
constexpr std::int32_t kPackageVersionRetryText = -1399218488;
constexpr std::int32_t kCheckingManifestText = -17564154;
constexpr std::int32_t kManifestRetryText = -2122869710;
constexpr std::int32_t kDownloadingText = -97516431;
constexpr std::int32_t kFileFailedText = -214243501;
constexpr std::int32_t kDownloadSizesText = -1854846155;

// Analytics steps of the update.
constexpr std::int32_t kStepNewApp = 200;
constexpr std::int32_t kStepDownloadNeeded = 211;
constexpr std::int32_t kStepDownloadDone = 212;
constexpr std::int32_t kStepDownloadFailed = 213;

void ShowText(const engine::Ref<engine::RichTextLabel>& label, std::string text) {
    if (engine::RichTextLabel* widget = label.get()) widget->SetText(std::move(text));
}

void TrackStep(std::int32_t step) { JsonBIReporter::Instance().Track("base_001", "device", GameStep{step}); }

std::string TextOf(std::int32_t key) { return BootLanguageMgr::Instance().Get(key); }

void StoreLocalVersion(const std::string& version) {
    engine::PlayerPrefs::SetString(BootUtil::localVersionCache, version);
    engine::PlayerPrefs::Save();
}

}  // namespace

VersionMgr& VersionMgr::instance() {
    static const bool registered = (engine::RegisterProcessReset([] { _instance.reset(); }), true);
    (void)registered;
    if (!_instance) _instance.reset(new VersionMgr());
    return *_instance;
}

std::string VersionMgr::GetVersionStr() const { return removeVersion ? removeVersion->resVersionStr1() : kNoVersion; }

std::string VersionMgr::GetCodeVersionStr() const {
    return removeVersion ? removeVersion->codeVersionStr1() : kNoVersion;
}

std::string VersionMgr::localVersion() const {
    return engine::PlayerPrefs::GetString(BootUtil::localVersionCache, kNoVersion);
}

engine::Task<bool> VersionMgr::DoUpdate(ProgressBar _progress) {
    engine::RoutineHost& routines = engine::FrameLoop::Current().routines();
    auto fetch = engine::AwaitRoutine(routines, GetRemoveVersion(_progress));
    co_await fetch;

    const std::int32_t buildVersion = RSSMgr::instance().codeVersion();
    const std::int32_t remoteVersion = removeVersion->codeVersion();
    engine::Log::Info("本地程序版本号:" + std::to_string(buildVersion) + "  远程程序版本号:" + std::to_string(remoteVersion));

    if (buildVersion == remoteVersion) {
        BootWindow::instance().SetVersion();
        engine::assets::AssetSystem::Initialize();
        engine::assets::AssetSystem::SetOperationSystemMaxTimeSlice(std::chrono::milliseconds(20));
        auto package = engine::assets::AssetSystem::CreatePackage("DefaultPackage");
        auto update = PackageDownload(_progress, std::move(package));
        co_return co_await update;
    }

    TrackStep(kStepNewApp);
    BootWindow::instance().SetCodeVersion();
    engine::Log::Info("发现新app版本，准备更新app文件...");
    auto choice = GameUpdateTipsWindow::instance().ShowWindow(GameUpdateType::package);
    if (!co_await choice) co_return false;
    ShowText(_progress.text_status,
             BootLanguageMgr::Instance().GetFormat(kAppUpdateSizeText, {BootUtil::ByteConversionGBMBKB(removeVersion->apkSize)}));
    auto install = engine::AwaitRoutine(routines, DownLoadAndInstallApkFile(_progress));
    co_await install;
    co_return false;
}

engine::Task<void> VersionMgr::GetRemoveVersion(ProgressBar _progress) {
    for (;;) {  // one series of five attempts per pass, each series on a fresh address
        const std::string url = RSSMgr::instance().curVersionURL();
        ShowText(_progress.text_status, TextOf(kFetchingVersionText));
        for (int counter = 4;; --counter) {
            auto request = engine::WebRequest::Get(url);
            std::optional<engine::WebRequestOperation> sent;
            std::string error;
            try {
                sent.emplace(request->SendWebRequest());
            } catch (const std::invalid_argument& malformedAddress) {
                error = malformedAddress.what();  // an address the client cannot send fails like any attempt
            }
            if (sent) {
                co_await *sent;
                if (request->result() == engine::WebRequestResult::Success) {
                    removeVersion = VersionInfo::FromJson(request->text());
                    engine::WriteFileAtomically(engine::Application::persistentDataPath() / BootUtil::versionName,
                                                removeVersion->ToJson());
                    co_return;
                }
                error = request->error();
            }
            if (counter >= 1) {
                engine::Log::Error("远程下载CNDVersion.json失败,尝试重试! " + error + " url: " + url);
                ShowText(_progress.text_info, TextOf(kVersionRetryText));
                request.reset();
                co_await engine::Delay(1.0);
                continue;
            }
            engine::Log::Error("远程下载CNDVersion.json 多次均失败,请检查网络并重启!" + error + " url: " + url);
            ShowText(_progress.text_info, TextOf(kVersionSeriesFailedText));
            co_await engine::Delay(5.0);
            break;
        }
    }
}

engine::Task<void> VersionMgr::DownLoadAndInstallApkFile(ProgressBar) {
    StoreSdk::Instance().UpdateGame();
    co_return;
}

void VersionMgr::InstallApk(const std::string&) {}

engine::Task<bool> VersionMgr::PackageDownload(ProgressBar _progress, std::shared_ptr<engine::assets::ResourcePackage> package) {
    (void)_progress;
    (void)package;
    co_return true;
}

}  // namespace Ostrin::RunTime::Boot
