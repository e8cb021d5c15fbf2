#pragma once
#include "Boot/BootWindow.h"
#include "Boot/ChannelInfo.h"
#include "Boot/GameUpdateTipsWindow.h"
#include "Boot/NativeHelpers/GridFlatIndexUtil.h"
#include "Boot/PrivacyPolicyWindow.h"
#include "Boot/RSSMgr.h"

namespace ostrin::test {

// Resets and sets the boot layer's single instances between tests.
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

    // No boot window, update notice or privacy window: the next instance is a new one.
    static void ForgetWindows() {
        Ostrin::RunTime::Boot::BootWindow::_instance.reset();
        Ostrin::RunTime::Boot::GameUpdateTipsWindow::_instance.reset();
        Ostrin::RunTime::Boot::PrivacyPolicyWindow::_instance.reset();
    }

    // The grid index helper as before its start-up initialisation.
    static void ForgetGridFlatIndexInit() {
        Ostrin::RunTime::Boot::GridFlatIndexUtil::_funcPtr = nullptr;
        Ostrin::RunTime::Boot::GridFlatIndexUtil::_initialized = false;
    }
    static bool GridFlatIndexInitialized() { return Ostrin::RunTime::Boot::GridFlatIndexUtil::_initialized; }
};

}  // namespace ostrin::test
