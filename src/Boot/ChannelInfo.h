#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Boot/ChannelConfig.h"

namespace ostrin::test {
struct BootTestAccess;
}

namespace Ostrin::RunTime::Boot {

// The channel configuration of this start, fetched from the channel server, and the
// answers drawn from it. Main thread only.
class ChannelInfo {
public:
    static ChannelInfo& instance();

    // The configuration bound into its record; null until a load succeeds.
    const ChannelConfig* CurConfig() const { return curConfig_ ? &*curConfig_ : nullptr; }
    // The configuration's resource flag; "" without a configuration or flag.
    std::string GetResFlag() const;

private:
    friend struct ostrin::test::BootTestAccess;
    ChannelInfo() = default;
    // Binds curChannelInfo anew into CurConfig; a List left out becomes an empty one.
    void ApplyCurConfig();

    static inline std::unique_ptr<ChannelInfo> _instance;
    // The configuration object as received.
    std::optional<RecordBinding::Json> curChannelInfo;
    std::optional<ChannelConfig> curConfig_;
};

}  // namespace Ostrin::RunTime::Boot
