#pragma once
#include "Boot/BIReporter/JsonBIReporter.h"
#include "Boot/BootWindow.h"
#include "Boot/BuglyCrashReport.h"
#include "Boot/ChannelInfo.h"
#include "Boot/GameUpdateTipsWindow.h"
#include "Boot/NativeHelpers/GridFlatIndexUtil.h"
#include "Boot/PrivacyPolicyWindow.h"
#include "Boot/RSSMgr.h"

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

    // The grid index helper as before its start-up initialisation.
    static void ForgetGridFlatIndexInit() {
        Ostrin::RunTime::Boot::GridFlatIndexUtil::_funcPtr = nullptr;
        Ostrin::RunTime::Boot::GridFlatIndexUtil::_initialized = false;
    }
    static bool GridFlatIndexInitialized() { return Ostrin::RunTime::Boot::GridFlatIndexUtil::_initialized; }
};

}  // namespace ostrin::test
