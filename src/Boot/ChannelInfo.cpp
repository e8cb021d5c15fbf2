#include "Boot/ChannelInfo.h"
#include "engine/core/ProcessState.h"

namespace Ostrin::RunTime::Boot {

ChannelInfo& ChannelInfo::instance() {
    static const bool registered = (engine::RegisterProcessReset([] { _instance.reset(); }), true);
    (void)registered;
    if (!_instance) _instance.reset(new ChannelInfo());
    return *_instance;
}

std::string ChannelInfo::GetResFlag() const {
    return curConfig_ && curConfig_->resFlag ? *curConfig_->resFlag : std::string();
}

void ChannelInfo::ApplyCurConfig() {
    curConfig_.reset();
    if (!curChannelInfo) return;
    ChannelConfig config = curChannelInfo->get<ChannelConfig>();
    if (!config.List) config.List.emplace();
    curConfig_ = std::move(config);
}

}  // namespace Ostrin::RunTime::Boot
