#pragma once
#include "Boot/ChannelInfo.h"
#include "Boot/NativeHelpers/GridFlatIndexUtil.h"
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

    // The grid index helper as before its start-up initialisation.
    static void ForgetGridFlatIndexInit() {
        Ostrin::RunTime::Boot::GridFlatIndexUtil::_funcPtr = nullptr;
        Ostrin::RunTime::Boot::GridFlatIndexUtil::_initialized = false;
    }
    static bool GridFlatIndexInitialized() { return Ostrin::RunTime::Boot::GridFlatIndexUtil::_initialized; }
};

}  // namespace ostrin::test
