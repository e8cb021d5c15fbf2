/*
 * Compares the running build with the version record on the CDN and brings the app or its
 * resources up to date. DoUpdate first waits for GetRemoveVersion, which fills removeVersion; the
 * later steps dereference it, so the fetch must come first. Equal code versions lead to
 * PackageDownload, different ones to the install of a stored package or the store's update flow.
 * The speed sample is shared between PackageDownload, which resets it before each download, and
 * OnDownloadProgress, which moves it on.
 */
#include "Boot/VersionMgr.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <filesystem>
#include <stdexcept>

#include "Boot/Asset/AssetProjectSetting.h"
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
#include "engine/android/JavaBridge.h"
#include "engine/android/PlatformClasses.h"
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
// Stands in for the remote version until a record is fetched, and for the local one until a
// version is stored.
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

// A reference without a widget is skipped, so the update runs on when there is no label to write
// to.
void ShowText(const engine::Ref<engine::RichTextLabel>& label, std::string text) {
    if (engine::RichTextLabel* widget = label.get()) widget->SetText(std::move(text));
}

void TrackStep(std::int32_t step) { JsonBIReporter::Instance().Track("base_001", "device", GameStep{step}); }

std::string TextOf(std::int32_t key) { return BootLanguageMgr::Instance().Get(key); }

// Where the record's application package would be stored: the record's file name below
// the persistent data folder. None when the record names no package or no digest, or
// when the name would lead out of the folder (absolute, "..") or name the folder itself.
std::optional<std::filesystem::path> StoredPackagePath(const VersionInfo& record) {
    if (!record.appUrl || record.appUrl->empty() || !record.apkMD5 || record.apkMD5->empty()) return std::nullopt;
    const std::filesystem::path name(*record.appUrl);
    if (name.is_absolute() || name.has_root_path()) return std::nullopt;
    // Checked before normalising, which would fold "a/../b" into "b" and hide the "..". A name
    // such as "./" passes here, becomes "." below and is refused there.
    for (const auto& part : name) {
        if (part == "..") return std::nullopt;
    }
    const std::filesystem::path normal = name.lexically_normal();
    if (normal.empty() || normal == ".") return std::nullopt;
    return engine::Application::persistentDataPath() / normal;
}

// Saves on the calling thread, for InstallApk, which is a plain function and cannot await the
// asynchronous save.
void StoreLocalVersion(const std::string& version) {
    engine::PlayerPrefs::SetString(BootUtil::localVersionCache, version);
    engine::PlayerPrefs::Save();
}

// The same, the file written on a worker: a flush that a busy disk makes slow must not
// hold the frame (the boot window stays animated). Ends once the version is stored.
engine::Task<void> StoreLocalVersionAsync(const std::string& version) {
    engine::PlayerPrefs::SetString(BootUtil::localVersionCache, version);
    auto save = engine::PlayerPrefs::SaveAsync();
    co_await save;
}

}  // namespace

VersionMgr& VersionMgr::instance() {
    // downloadFailedTryAgain is static and would outlive the object, so the reset puts it back by
    // hand.
    static const bool registered = (engine::RegisterProcessReset([] {
                                        _instance.reset();
                                        downloadFailedTryAgain = std::numeric_limits<std::int32_t>::max();
                                    }),
                                    true);
    (void)registered;
    if (!_instance) _instance.reset(new VersionMgr());
    return *_instance;
}

std::string VersionMgr::GetVersionStr() const { return removeVersion ? removeVersion->resVersionStr1() : kNoVersion; }

std::string VersionMgr::GetCodeVersionStr() const {
    return removeVersion ? removeVersion->codeVersionStr1() : kNoVersion;
}

// Gives whatever was stored last: the package version from PackageDownload or the dotted code
// version from InstallApk.
std::string VersionMgr::localVersion() const {
    return engine::PlayerPrefs::GetString(BootUtil::localVersionCache, kNoVersion);
}

// Gives PackageDownload's result when the code versions match. The branch for a new app ends in
// false whatever the player chooses.
engine::Task<bool> VersionMgr::DoUpdate(ProgressBar _progress) {
    engine::RoutineHost& routines = engine::FrameLoop::Current().routines();
    auto fetch = engine::AwaitRoutine(routines, GetRemoveVersion(_progress));
    co_await fetch;

    // Safe to dereference below: GetRemoveVersion returns normally only once it has set the
    // record.
    const std::int32_t buildVersion = RSSMgr::instance().codeVersion();
    const std::int32_t remoteVersion = removeVersion->codeVersion();
    engine::Log::Info("本地程序版本号:" + std::to_string(buildVersion) + "  远程程序版本号:" + std::to_string(remoteVersion));

    // Tests equality, not order: with build 1002003 a remote 1002002 also takes the branch for a
    // new app. resCode is not part of the number, so a change of resources alone stays in this
    // branch.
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
    // An answer of false ends the update before the stored package is looked at or the store is
    // opened.
    if (!co_await choice) co_return false;
    ShowText(_progress.text_status,
             BootLanguageMgr::Instance().GetFormat(kAppUpdateSizeText, {BootUtil::ByteConversionGBMBKB(removeVersion->apkSize)}));
    auto install = engine::AwaitRoutine(routines, DownLoadAndInstallApkFile(_progress));
    co_await install;
    // False also after the installer or the store was opened: the running build is still the old
    // one, and its resources are not updated.
    co_return false;
}

// Failed requests are retried without end, so a normal return means that the record is loaded and
// its local copy written. A record that FromJson refuses is not retried: the exception leaves the
// routine, and removeVersion keeps its earlier value.
engine::Task<void> VersionMgr::GetRemoveVersion(ProgressBar _progress) {
    for (;;) {  // one series of five attempts per pass, each series on a fresh address
        const std::string url = RSSMgr::instance().curVersionURL();
        ShowText(_progress.text_status, TextOf(kFetchingVersionText));
        // The counter runs 4, 3, 2, 1, 0, which makes five requests. The first four failures wait
        // 1 second each; the fifth waits 5 seconds and leaves this inner loop, so that the outer
        // one asks for the address again.
        for (int counter = 4;; --counter) {
            auto request = engine::WebRequest::Get(url);
            // Stays empty when sending throws. The failure is then handled below, outside the
            // catch block, because co_await is not allowed inside a handler.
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
                    // The copy is written from the parsed record, not from the received text, so
                    // keys that the record does not know are not in it.
                    engine::WriteFileAtomically(engine::Application::persistentDataPath() / BootUtil::versionName,
                                                removeVersion->ToJson());
                    co_return;
                }
                error = request->error();
            }
            if (counter >= 1) {
                engine::Log::Error("远程下载CNDVersion.json失败,尝试重试! " + error + " url: " + url);
                ShowText(_progress.text_info, TextOf(kVersionRetryText));
                // Released here so that the finished request is not held during the pause; the
                // next pass makes its own.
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

// Downloads nothing itself: it installs a package file that is already on the device with the
// right digest, and in every other case opens the store's update flow.
engine::Task<void> VersionMgr::DownLoadAndInstallApkFile(ProgressBar) {
    const std::optional<std::filesystem::path> apkPath = StoredPackagePath(*removeVersion);
    // The empty fallback never reaches the comparison, because StoredPackagePath gives no path for
    // a missing or empty digest.
    const std::string expected = removeVersion->apkMD5.value_or("");
    bool matches = false;
    if (apkPath && std::filesystem::exists(*apkPath)) {
        auto digest = BootUtil::GetMD5HashFromFileOnWorker(apkPath->string());
        // co_await binds tighter than ==, so the finished digest is compared. The comparison is of
        // text, so the letter case must agree too.
        matches = co_await digest == expected;
    }
    if (matches) {
        InstallApk(apkPath->string());
    } else {
        StoreSdk::Instance().UpdateGame();
    }
}

// Asks Android to open the package file through a view intent, which brings up the system's
// installer. A std::exception on the way ends in the log, so the caller does not learn of a
// failure.
void VersionMgr::InstallApk(const std::string& apkPath) {
    using engine::android::JavaClass;
    using engine::android::JavaObject;
    try {
        JavaClass player(engine::android::PlayerClassName);
        auto activity = player.GetStatic<JavaObject>("currentActivity");
        auto context = activity.Call<JavaObject>("getApplicationContext");
        const auto packageName = context.Call<std::string>("getPackageName");
        // Must equal the authority under which the app's manifest declares its FileProvider: the
        // package com.example.game needs com.example.game.fileprovider.
        const std::string authority = packageName + ".fileprovider";

        JavaClass intentClass("android.content.Intent");
        const auto action = intentClass.GetStatic<std::string>("ACTION_VIEW");
        JavaObject intent("android.content.Intent", {action});
        const auto newTask = intentClass.GetStatic<std::int32_t>("FLAG_ACTIVITY_NEW_TASK");
        // The installer is another app and cannot read this app's private files by itself; the
        // flag lets it read the one address in the intent.
        const auto grantRead = intentClass.GetStatic<std::int32_t>("FLAG_GRANT_READ_URI_PERMISSION");

        JavaObject file("java.io.File", {apkPath});
        JavaClass fileProvider("androidx.core.content.FileProvider");
        // Gives a content address in place of a plain file path. The file must lie below a folder
        // that the provider's configuration lists, or the call throws.
        auto uri = fileProvider.CallStatic<JavaObject>("getUriForFile", context, authority, file);

        // Address and type are set in one call, because Android's separate setters each clear the
        // other value.
        intent.Call("setDataAndType", uri, std::string("application/vnd.android.package-archive"));
        // addFlags adds to the flags already set, so the second call keeps the first flag.
        intent.Call("addFlags", newTask);
        intent.Call("addFlags", grantRead);
        activity.Call("startActivity", intent);

        // Reached only when startActivity did not throw. It records that the installer was opened,
        // not that the player finished the installation.
        StoreLocalVersion(removeVersion->codeVersionStr1());
    } catch (const std::exception& error) {
        engine::Log::Error(std::string(error.what()) + "\n" + engine::Log::StackTrace());
    }
}

namespace {

// How the package is initialised: from the CDN through the cache on the device; inside
// the engine's editor from built bundles or the project's own files.
enum class PlayMode { EditorSimulate, Offline, Host };

// Keeps the mode beside the parameters because PackageDownload moves the parameters into the
// initialisation and still needs the mode afterwards.
struct PlayModeChoice {
    PlayMode mode = PlayMode::EditorSimulate;
    engine::assets::InitializeParameters parameters;
};

// Outside the editor the choice is always Host. In the editor useABMode selects built bundles,
// which then take the same version, manifest and download steps as Host; only EditorSimulate
// leaves PackageDownload early.
PlayModeChoice ChoosePlayMode() {
    if (engine::Application::platform() != engine::RuntimePlatform::Editor) {
        const std::string address = RSSMgr::instance().curAssetsURL();
        engine::Log::Info("远程资源地址:" + address);
        engine::assets::HostPlayModeParameters host;
        host.bundleLoadingMaxConcurrency = 6;
        host.autoUnloadBundleWhenUnused = true;
        // With one address the main and fallback hosts are equal, so GetRemoteUrls lists a single
        // address per file.
        host.cacheFileSystem = engine::assets::CacheFileSystemParameters::CreateDefault(std::make_shared<RemoteServices>(address));
        host.cacheFileSystem.bundleOffsetReader = std::make_shared<GameOffsetDecryptor>();
        host.cacheFileSystem.resumeDownloadMinimumSize = std::int64_t{1048576};
        host.cacheFileSystem.verifyMaxConcurrency = std::int32_t{32};
        return {PlayMode::Host, std::move(host)};
    }
    if (AssetProjectSetting::Instance().useABMode) {
        engine::assets::OfflinePlayModeParameters offline;
        offline.bundleLoadingMaxConcurrency = 10;
        offline.autoUnloadBundleWhenUnused = true;
        offline.builtinFileSystem = engine::assets::BuiltinFileSystemParameters::CreateDefault();
        offline.builtinFileSystem.bundleOffsetReader = std::make_shared<GameOffsetDecryptor>();
        offline.builtinFileSystem.verifyMaxConcurrency = 32;
        return {PlayMode::Offline, std::move(offline)};
    }
    return {PlayMode::EditorSimulate, engine::assets::EditorSimulateModeParameters{}};
}

}  // namespace

// Initialises the package, asks for its version, loads that version's manifest, downloads what is
// needed and clears unused cache files. The result is false only when the initialisation fails or
// the player declines a download over mobile data.
engine::Task<bool> VersionMgr::PackageDownload(ProgressBar _progress, std::shared_ptr<engine::assets::ResourcePackage> package) {
    // The two handlers, made once and attached to the downloader of every attempt.
    const auto onDownloadError = [_progress](const std::string&, const std::string& fileName, const std::string& error) {
        engine::Log::Error("补丁文件:" + fileName + " 下载失败，原因:" + error);
        ShowText(_progress.text_info, TextOf(kFileFailedText));
    };
    const auto onDownloadProgress = [_progress, this](const std::string&, float progress, int, std::int64_t totalBytes, int,
                                                      std::int64_t currentBytes) {
        OnDownloadProgress(_progress, progress, totalBytes, currentBytes);
    };

    PlayModeChoice playMode = ChoosePlayMode();
    const std::string& name = package->packageName();
    auto initialize = package->InitializeAsync(std::move(playMode.parameters));
    co_await *initialize;
    if (!initialize->succeeded()) {
        engine::Log::Error("[" + name + "] 初始化失败: " + initialize->error());
        co_return false;
    }
    engine::Log::Info("[" + name + "] 初始化成功");

    // Ends here without a download or cache clearing. Failures are logged and still give true, so
    // they do not stop the boot in the editor.
    if (playMode.mode == PlayMode::EditorSimulate) {
        auto version = package->RequestPackageVersionAsync();
        co_await *version;
        if (!version->succeeded()) {
            engine::Log::Error("[" + name + "] 编辑器模拟模式请求版本失败: " + version->error());
            co_return true;
        }
        auto manifest = package->UpdatePackageManifestAsync(version->packageVersion, 60);
        co_await *manifest;
        if (!manifest->succeeded()) engine::Log::Error("[" + name + "] 编辑器模拟模式加载清单失败: " + manifest->error());
        co_return true;
    }

    std::string packageVersion;
    // Repeats with a pause of 1 second until a version arrives; there is no limit, and the
    // manifest loop below works the same way.
    for (;;) {
        auto version = package->RequestPackageVersionAsync(true, 60);
        co_await *version;
        if (version->succeeded()) {
            packageVersion = version->packageVersion;
            break;
        }
        engine::Log::Error("版本请求失败,尝试重试:" + version->error());
        ShowText(_progress.text_info, TextOf(kPackageVersionRetryText));
        co_await engine::Delay(1.0);
    }
    // The task takes the text by reference, so packageVersion must outlive the wait, which a local
    // of this coroutine does. The version is stored before its manifest and files are fetched, so
    // localVersion does not prove that they are present.
    auto store = StoreLocalVersionAsync(packageVersion);
    co_await store;
    engine::Log::Info("[" + name + "]远端最新版本为: " + packageVersion);
    ShowText(_progress.text_status, TextOf(kCheckingManifestText));

    for (;;) {
        const float time = static_cast<float>(engine::Time::realtimeSinceStartup());
        auto manifest = package->UpdatePackageManifestAsync(packageVersion, 300);
        co_await *manifest;
        // Covers the whole wait for the manifest, whether it succeeded or not, but not the pause
        // between attempts. The message appears only above 1 second: 1.234 is logged as "1.23",
        // and exactly 1 is not logged.
        const float elapsed = static_cast<float>(engine::Time::realtimeSinceStartup()) - time;
        if (elapsed > 1.0f) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(elapsed));
            engine::Log::Error(std::string("加载并解析资源清单耗时过长: ") + seconds + "秒,可能资源数量过多请优化资源数量!!!");
        }
        if (manifest->succeeded()) break;
        engine::Log::Error("获取资源清单失败，尝试重试:" + manifest->error());
        ShowText(_progress.text_info, TextOf(kManifestRetryText));
        co_await engine::Delay(1.0);
    }

    // Lives outside the loop so that the tips window is shown once, not again for each new
    // attempt.
    bool showUpdateTips = false;
    // Each pass makes a new downloader. The loop ends when there is nothing to download or a
    // download succeeded; a failed download leads straight to the next pass.
    for (;;) {
        auto downloader = package->CreateResourceDownloader(10, downloadFailedTryAgain);
        downloader->downloadErrorCallback.AddListener(onDownloadError);
        if (downloader->totalDownloadCount() == 0) break;
        // Tracked once per pass: a failure followed by a success reports 211, 213, 211, 212. When
        // there is nothing to download, none of these steps is reported.
        TrackStep(kStepDownloadNeeded);
        if (!showUpdateTips) {
            GameUpdateTipsWindow::instance().ShowWindowOnly(GameUpdateType::asset);
            showUpdateTips = true;
        }
        // Checked on every pass, so the player may be asked again after a failed download, or for
        // the first time if the device has since moved to mobile data.
        if (engine::Application::internetReachability() == engine::NetworkReachability::ReachableViaCarrierDataNetwork) {
            // Shares ownership of the window, so that it stays alive while this coroutine is
            // suspended on the player's answer.
            const auto window = BootWindow::instance().shared_from_this();
            auto choice = window->ShowDownloadTips(BootUtil::ByteConversionGBMBKB(downloader->totalDownloadBytes()));
            if (!co_await choice) co_return false;
        }
        ShowText(_progress.text_status, TextOf(kDownloadingText));
        // Must come before BeginDownload: the bytes and time of an earlier attempt would otherwise
        // enter the first speed of this one.
        ResetSpeedSample();
        downloader->downloadUpdateCallback.AddListener(onDownloadProgress);
        downloader->BeginDownload();
        co_await *downloader;
        if (downloader->succeeded()) {
            TrackStep(kStepDownloadDone);
            GameUpdateTipsWindow::instance().CloseAssetTipsIfOpen();
            break;
        }
        engine::Log::Error(downloader->error());
        TrackStep(kStepDownloadFailed);
    }

    // Runs also when there was nothing to download. Its result is not checked, so a failed
    // clearing does not hold up the boot.
    auto clear = package->ClearCacheFilesAsync("ClearUnusedBundleFiles");
    co_await *clear;
    co_return true;
}

// The speed text stays empty until OnDownloadProgress has taken its first sample.
void VersionMgr::ResetSpeedSample() {
    _lastDownloadSpeed = "";
    _lastTime = engine::WallClockNow();
    _lastDownBytes = 0;
}

void VersionMgr::OnDownloadProgress(const ProgressBar& _progress, float progress, std::int64_t totalBytes,
                                    std::int64_t currentBytes) {
    // progress is a fraction: 0.4567 is shown as "45.67%", while the bar below takes the fraction
    // itself.
    const float percent = progress * 100;
    char percentText[48];
    std::snprintf(percentText, sizeof percentText, "%.2f%%", static_cast<double>(percent));
    ShowText(_progress.text_percent, percentText);
    if (engine::Slider* bar = _progress.spr_bar.get()) bar->SetValue(progress);

    // The whole seconds within the minute of the interval, as the speed sample reads it.
    const auto elapsed = engine::WallClockNow() - _lastTime;
    // An interval of 0.9 seconds gives 0, one of 1.9 gives 1 and one of 75 gives 15.
    const auto secondsComponent = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() % 60;
    // A new sample is taken only when this part is at least 1. Until then the last speed text
    // stays on the label, so it does not flicker with every progress call.
    if (secondsComponent >= 1) {
        // The clamp keeps the speed from going negative when the byte count falls below the last
        // sample.
        _lastDownloadSpeed = BootUtil::ByteConversionGBMBKB(std::max<std::int64_t>(0, currentBytes - _lastDownBytes)) + "/s";
        _lastTime = engine::WallClockNow();
        _lastDownBytes = currentBytes;
    }
    ShowText(_progress.text_info,
             BootLanguageMgr::Instance().GetFormat(kDownloadSizesText, {BootUtil::ByteConversionGBMBKB(currentBytes),
                                                                        BootUtil::ByteConversionGBMBKB(totalBytes),
                                                                        _lastDownloadSpeed}));
}

}  // namespace Ostrin::RunTime::Boot
