#pragma once
#include <optional>
#include <string>

#include "Boot/RecordBinding.h"

namespace Ostrin::RunTime::Boot {

// One game server of the channel configuration.
struct ChannelServerEntry {
    std::optional<std::string> Name;
    std::optional<std::string> Login;
    std::optional<std::string> Gate;
};

void from_json(const RecordBinding::Json& json, ChannelServerEntry& entry);

}  // namespace Ostrin::RunTime::Boot
