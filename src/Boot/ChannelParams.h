#pragma once
#include <optional>
#include <string>
#include <vector>

#include "Boot/RecordBinding.h"

namespace Ostrin::RunTime::Boot {

// Switches of the channel configuration for the game logic.
struct ChannelParams {
    // Apple sign-up is on for every application version.
    bool OnAppleSignup = false;
    // The application versions for which Apple sign-up is on; an element may be null.
    std::optional<std::vector<std::optional<std::string>>> AppleSignupVersion;
};

void from_json(const RecordBinding::Json& json, ChannelParams& params);

}  // namespace Ostrin::RunTime::Boot
