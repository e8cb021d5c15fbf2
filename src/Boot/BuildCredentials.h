#pragma once
#include <string>
#include <string_view>

namespace Ostrin::RunTime::Boot {

// Settings fixed when a build is made, shipped with the built-in resources as JSON
// objects (setting name to text) so that none of them stands in code:
// - "BuildCredentials": credentials and ids. Their values are secrets: never log them.
// - "BuildAddresses": hosts of the services the boot layer reaches. They may be logged.
class BuildCredentials {
public:
    static constexpr std::string_view ResourceName = "BuildCredentials";
    static constexpr std::string_view AddressesResourceName = "BuildAddresses";

    // The analytics access token sent as "X-BI-Token".
    static constexpr std::string_view BiToken = "biToken";
    // The crash service's app id of this application.
    static constexpr std::string_view BuglyAndroidAppId = "buglyAndroidAppId";
    // The app store's client id and client token of this application.
    static constexpr std::string_view StoreClientId = "storeClientId";
    static constexpr std::string_view StoreClientToken = "storeClientToken";

    // The channel server's host name or address (its port is fixed).
    static constexpr std::string_view ChannelServerHost = "channelServerHost";
    // The hosts (with an optional ":port") of the three public IP-echo pages, in the
    // order they are tried.
    static constexpr std::string_view PublicIpHost1 = "publicIpHost1";
    static constexpr std::string_view PublicIpHost2 = "publicIpHost2";
    static constexpr std::string_view PublicIpHost3 = "publicIpHost3";

    // The text of a credential. Throws std::runtime_error, naming the setting but never a
    // value, when the resource or the setting is missing or the setting is not a text.
    static std::string Get(std::string_view name);
    // The text of an address setting; throws as Get does, and also when the value is not
    // a plain host with an optional port (letters, digits, ".", "-", ":", "[", "]").
    static std::string GetAddress(std::string_view name);
};

}  // namespace Ostrin::RunTime::Boot
