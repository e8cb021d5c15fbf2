#pragma once
#include <cstdint>

namespace Ostrin::RunTime::Boot {

// The kinds of update notice.
enum class GameUpdateType : std::int32_t {
    asset = 0,    // resource update: shown without waiting for an answer
    package = 1,  // application update: confirm or quit
};

}  // namespace Ostrin::RunTime::Boot
