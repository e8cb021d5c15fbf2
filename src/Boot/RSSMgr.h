#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Plugins/ResourceServiceSettings/ResourceServiceSettings.h"

namespace ostrin::test {
struct BootTestAccess;
}

namespace Ostrin::RunTime::Boot {

// The build settings, loaded from the built-in resources on first use, and the CDN
// addresses built from them. Main thread only.
class RSSMgr {
public:
    // Loads the record "ResourceServiceSettings" at the first access. Without it, or when
    // it is malformed (the message says which, and why), the access throws
    // std::runtime_error and the next access tries again.
    static RSSMgr& instance();

    // Offered to the game logic; the boot layer does not use them.
    std::int32_t launchChannel = 0;
    std::string launchChannelFlag;

    // Texts of the record; none where the record holds null.
    std::optional<std::string> channel() const { return rss.Channel; }
    bool openBIReport() const { return rss.openBIReport; }
    std::optional<std::string> privacyURL_1() const { return rss.privacyURL_1; }
    std::optional<std::string> privacyURL_2() const { return rss.privacyURL_2; }
    std::optional<std::string> cdnRoot() const { return rss.cdnRoot; }
    std::int32_t codeVersion() const { return rss.codeVersion(); }
    std::string codeVersionStr() const { return rss.codeVersionStr1(); }
    // The resource flag of the current channel configuration; "" before it has loaded.
    std::string resFlag() const;

    // Built at each read from the CDN root and the paths of CdnLayout; a none root counts
    // as empty. The version record and the bundles lie under the boot driver's
    // branch ("Debug" or "Release"), so those two need the driver; the version record's
    // address ends in a cache-busting "?v=" and the current UTC time in 100 ns ticks.
    std::string curVersionURL() const;
    std::string curAppsURL() const;
    std::string curAssetsURL() const;

    // Replaces the channel in memory only.
    void SetChannel(std::optional<std::string> channel) { rss.Channel = std::move(channel); }

private:
    friend struct ostrin::test::BootTestAccess;
    explicit RSSMgr(ResourceServiceSettings settings) : rss(std::move(settings)) {}
    static std::string Branch();

    static inline std::unique_ptr<RSSMgr> _instance;
    ResourceServiceSettings rss;
};

}  // namespace Ostrin::RunTime::Boot
