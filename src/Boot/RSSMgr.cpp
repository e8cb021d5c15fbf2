/*
 * Loads the settings record into a single instance that lives until the process reset, and joins
 * its CDN root with paths from CdnLayout. The channel flag comes from ChannelInfo and the branch
 * from the running Booter, so these must be in place before an address that needs them is read.
 */
#include "Boot/RSSMgr.h"

#include <stdexcept>

#include "Boot/BootUtil.h"
#include "Boot/Booter.h"
#include "Boot/CdnLayout.h"
#include "Boot/ChannelInfo.h"
#include "Boot/UtcTicks.h"
#include "engine/app/Resources.h"
#include "engine/core/ProcessState.h"

namespace Ostrin::RunTime::Boot {

RSSMgr& RSSMgr::instance() {
    static const bool registered = (engine::RegisterProcessReset([] { _instance.reset(); }), true);
    (void)registered;
    if (!_instance) {
        std::optional<ResourceServiceSettings> settings;
        try {
            // An exception here means a record that does not convert, an empty optional one that
            // is absent. Both cases throw before _instance is set, which is why a later access
            // loads again.
            settings = engine::Resources::LoadRecordOrThrow<ResourceServiceSettings>("ResourceServiceSettings");
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("必要配置文件:ResourceServiceSettings.asset格式错误，无法启动游戏 (malformed: ") +
                                     e.what() + ")");
        }
        if (!settings) throw std::runtime_error("必要配置文件:ResourceServiceSettings.asset不存在，无法启动游戏");
        _instance.reset(new RSSMgr(std::move(*settings)));
    }
    return *_instance;
}

std::string RSSMgr::resFlag() const { return ChannelInfo::instance().GetResFlag(); }

std::string RSSMgr::Branch() {
    const Booter* booter = Booter::instance();
    // With no driver curVersionURL and curAssetsURL throw, while curAppsURL, which has no branch
    // in its path, still works.
    if (!booter) throw std::logic_error("RSSMgr: the CDN branch comes from the boot driver, and there is none");
    return booter->modeStr();
}

std::string RSSMgr::curVersionURL() const {
    // The slash after the root is added here, so the configured root should not end in one.
    return cdnRoot().value_or("") + "/" + CdnLayout::VersionRecordPath(resFlag(), Branch()) + "?v=" + std::to_string(UtcTicks());
}

std::string RSSMgr::curAppsURL() const { return cdnRoot().value_or("") + "/" + CdnLayout::AppsPath(resFlag()); }

std::string RSSMgr::curAssetsURL() const {
    return cdnRoot().value_or("") + "/" + CdnLayout::AssetsPath(resFlag(), Branch(), codeVersionStr());
}

}  // namespace Ostrin::RunTime::Boot
