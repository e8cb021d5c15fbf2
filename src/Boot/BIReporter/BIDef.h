#pragma once
#include <string_view>

namespace Ostrin::RunTime::Boot {

// Names of the boot-progress event.
struct BIDef {
    static constexpr std::string_view scope_gameStep = "device";
    static constexpr std::string_view event_gameStart = "base_001";
};

}  // namespace Ostrin::RunTime::Boot
