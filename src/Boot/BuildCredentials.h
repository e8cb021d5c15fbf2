#pragma once
#include <string>
#include <string_view>

namespace Ostrin::RunTime::Boot {

// Credentials and ids fixed when a build is made, shipped with the built-in resources as
// the JSON object "BuildCredentials" (setting name to text) so that none of them stands
// in code. Their values are secrets: never log them.
class BuildCredentials {
public:
    static constexpr std::string_view ResourceName = "BuildCredentials";

    // The analytics access token sent as "X-BI-Token".
    static constexpr std::string_view BiToken = "biToken";
    // The crash service's app id of this application.
    static constexpr std::string_view BuglyAndroidAppId = "buglyAndroidAppId";
    // The app store's client id and client token of this application.
    static constexpr std::string_view StoreClientId = "storeClientId";
    static constexpr std::string_view StoreClientToken = "storeClientToken";

    // The text of a setting. Throws std::runtime_error, naming the setting but never a
    // value, when the resource or the setting is missing or the setting is not a text.
    static std::string Get(std::string_view name);
};

}  // namespace Ostrin::RunTime::Boot
