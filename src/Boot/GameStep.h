#pragma once
#include <cstdint>

#include <nlohmann/json.hpp>

namespace Ostrin::RunTime::Boot {

// The analytics payload of a boot step, sent as {"step":N}.
struct GameStep {
    std::int32_t step = 0;
};

inline void to_json(nlohmann::ordered_json& json, const GameStep& gameStep) { json = {{"step", gameStep.step}}; }

}  // namespace Ostrin::RunTime::Boot
