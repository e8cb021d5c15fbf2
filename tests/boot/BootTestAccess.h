#pragma once
#include "Boot/BIReporter/JsonBIReporter.h"
#include "Boot/BootWindow.h"
#include "Boot/Booter.h"
#include "Boot/BuglyCrashReport.h"
#include "Boot/ChannelInfo.h"
#include "Boot/GameUpdateTipsWindow.h"
#include "Boot/NativeHelpers/GridFlatIndexUtil.h"
#include "Boot/PrivacyPolicyWindow.h"
#include "Boot/RSSMgr.h"
#include "Boot/StoreSdk.h"
#include "Boot/VersionMgr.h"

namespace ostrin::test {

// Reaches private members of the boot layer that tests set or call, and restarts one
// single instance in the middle of a test (a table's next row, a simulated next start).
// Between tests, engine::ResetProcessState (the EngineTest fixture) resets them all.
struct BootTestAccess {
    // The next RSSMgr::instance() loads the build settings again.
    static void ForgetSettings() { Ostrin::RunTime::Boot::RSSMgr::_instance.reset(); }
    // As after a load of the channel configuration that received this object.
    static void ReceiveChannelConfig(const Ostrin::RunTime::Boot::RecordBinding::Json& config) {
        auto& info = Ostrin::RunTime::Boot::ChannelInfo::instance();
        info.curChannelInfo_ = config;
        info.ApplyCurConfig();
    }
    static void ForgetChannelConfig() { Ostrin::RunTime::Boot::ChannelInfo::_instance.reset(); }
    static std::string GetIPFromHtml(const std::string& text) { return Ostrin::RunTime::Boot::ChannelInfo::GetIPFromHtml(text); }
    static void ForgetStoreSdk() { Ostrin::RunTime::Boot::StoreSdk::_instance.reset(); }
    static void ForgetBIReporter() { Ostrin::RunTime::Boot::JsonBIReporter::instance.reset(); }
    static bool HasBIReporter() { return bool(Ostrin::RunTime::Boot::JsonBIReporter::instance); }
    static std::string FormatBiDataLabel(const std::string& json) {
        return Ostrin::RunTime::Boot::JsonBIReporter::FormatBiDataLabel(json);
    }
    static bool IsRetryableFailure(engine::WebRequestResult result, const std::string& error) {
        return Ostrin::RunTime::Boot::JsonBIReporter::IsRetryableFailure(result, error);
    }
    // The crash bridge as before its first Init, its hooks removed.
    static void ForgetCrashBridge() { Ostrin::RunTime::Boot::BuglyCrashReport::Reset(); }
    static bool CrashBridgeInitialized() { return Ostrin::RunTime::Boot::BuglyCrashReport::_initialized; }

    // No boot window, update notice or privacy window: the next instance is a new one.
    static void ForgetWindows() {
        Ostrin::RunTime::Boot::BootWindow::_instance.reset();
        Ostrin::RunTime::Boot::GameUpdateTipsWindow::_instance.reset();
        Ostrin::RunTime::Boot::PrivacyPolicyWindow::_instance.reset();
    }
    static bool HasBootWindow() { return bool(Ostrin::RunTime::Boot::BootWindow::_instance); }
    static bool HasUpdateTipsWindow() { return bool(Ostrin::RunTime::Boot::GameUpdateTipsWindow::_instance); }
    static bool HasPrivacyWindow() { return bool(Ostrin::RunTime::Boot::PrivacyPolicyWindow::_instance); }

    // The version check's speed sample and progress report, and its per-file retries.
    static void ResetSpeedSample() { Ostrin::RunTime::Boot::VersionMgr::instance().ResetSpeedSample(); }
    static void ReportDownloadProgress(const Ostrin::RunTime::Boot::ProgressBar& bar, float progress, std::int64_t total,
                                       std::int64_t current) {
        Ostrin::RunTime::Boot::VersionMgr::instance().OnDownloadProgress(bar, progress, total, current);
    }
    static void SetDownloadRetries(std::int32_t retries) { Ostrin::RunTime::Boot::VersionMgr::downloadFailedTryAgain = retries; }

    // The grid index helper as before its start-up initialisation.
    static void ForgetGridFlatIndexInit() {
        Ostrin::RunTime::Boot::GridFlatIndexUtil::_funcPtr = nullptr;
        Ostrin::RunTime::Boot::GridFlatIndexUtil::_initialized = false;
    }
    static bool GridFlatIndexInitialized() { return Ostrin::RunTime::Boot::GridFlatIndexUtil::_initialized; }

    // Every service of the boot layer as before its first use.
    static void ForgetServices() {
        ForgetCrashBridge();
        ForgetBIReporter();
        ForgetStoreSdk();
        ForgetChannelConfig();
        ForgetSettings();
        ForgetWindows();
    }

    // The driver's single instance and UI root, as its start-up sets them.
    static void RegisterDriver(Ostrin::RunTime::Boot::Booter& driver) {
        Ostrin::RunTime::Boot::Booter::_instance = &driver;
        if (engine::GameObject* root = engine::GameObject::Find("UIRoot")) driver.uiRoot = &root->transform();
    }
    // The driver's own steps, for tests that run one alone.
    static void SetResolution(Ostrin::RunTime::Boot::Booter& driver, int width, int height) {
        driver.SetResolution(width, height);
    }
    static std::int32_t RoundToEven(float v) { return Ostrin::RunTime::Boot::Booter::RoundToEven(v); }
    static engine::Task<void> Boot(Ostrin::RunTime::Boot::Booter& driver) { return driver.Boot(); }
    static engine::Task<void> LoadMetadataForAOTAssemblies(Ostrin::RunTime::Boot::Booter& driver) {
        return driver.LoadMetadataForAOTAssemblies();
    }
    static engine::Task<void> LoadGameLogicAssembly(Ostrin::RunTime::Boot::Booter& driver) {
        return driver.LoadGameLogicAssembly();
    }
    static bool LoadSceneRoot(Ostrin::RunTime::Boot::Booter& driver) { return driver.LoadSceneRoot(); }
    static engine::Task<void> LoadGameLogicPrefab(Ostrin::RunTime::Boot::Booter& driver) {
        return driver.LoadGameLogicPrefab();
    }
    static engine::Camera* BootUICamera(const Ostrin::RunTime::Boot::Booter& driver) { return driver._bootUICamera.get(); }
};

// A boot driver without its start-up and boot routine: the single instance, the UI root
// and the routine host that the services use, for tests of those services.
class HostBooter : public Ostrin::RunTime::Boot::Booter {
protected:
    void Awake() override { BootTestAccess::RegisterDriver(*this); }
    void Start() override {}
};

}  // namespace ostrin::test
