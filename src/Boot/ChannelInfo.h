#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Boot/ChannelConfig.h"
#include "engine/core/Task.h"

namespace ostrin::test {
struct BootTestAccess;
}

namespace Ostrin::RunTime::Boot {

// The channel configuration of this start, fetched from the channel server with a
// signed request, and the answers drawn from it; also the network address helpers.
// Main thread only, except the pure text helpers.
class ChannelInfo {
public:
    using Json = RecordBinding::Json;

    static ChannelInfo& instance();

    // The channel server: "https://" + the build's channel server host + ":9001".
    // Throws std::runtime_error when the setting is missing or not a plain host.
    static std::string FixedChannelInfoUrl();

    // Fetches the configuration, once a second of scaled time until a usable one
    // arrives; completes with the configuration object. Fails, without retrying, when
    // the answer is not a JSON object or the configuration does not bind. A non-empty
    // url is requested as it is (the headers still sign the channel request's own path
    // and query).
    engine::Task<Json> LoadChannelInfo(std::optional<std::string> url = std::nullopt);

    // The configuration object as received, and bound into its record; null until a
    // load succeeds.
    const Json* curChannelInfo() const { return curChannelInfo_ ? &*curChannelInfo_ : nullptr; }
    const ChannelConfig* CurConfig() const { return curConfig_ ? &*curConfig_ : nullptr; }

    // "/channel/<channel>?deviceId=..&isDebug=..&platform=..&userId=..", escaped and sorted.
    static std::string BuildChannelCanonicalApi(const std::optional<std::string>& channel,
                                                const std::optional<std::string>& userId,
                                                const std::optional<std::string>& deviceId, bool isDebug,
                                                const std::optional<std::string>& platform);

    // Getters; without a configuration or field: "" and false.
    bool IsWhite() const;
    std::string GetResFlag() const;
    std::string GetBIReportURL() const;
    std::string GetCurUpdateNoticeURL() const;
    std::string GetCurNoticeURL() const;
    std::string GetCurPrivateAgreement_1_URL() const;
    std::string GetCurPrivateAgreement_2_URL() const;
    // CDN without its trailing "/" + "/" + resFlag; "" when either is missing or empty.
    std::string GetCurHomeCdnURL() const;
    bool IsAppleSignupEnabled() const;
    // New entries from the received object's "List", in document order, each named
    // after its key when it has no Name; null values are skipped. Throws
    // std::invalid_argument when "List" or one of its values is neither an object nor null.
    std::vector<ChannelServerEntry> GetCurServerEntries() const;

    // Network address helpers.
    // "http://" + the address unless it has an http(s) scheme; trailing "/" removed.
    static std::string ToLoginHttpBase(const std::optional<std::string>& loginAddress);
    // Splits "[scheme://]host:port" at its last ":".
    static bool TryParseHostPort(const std::optional<std::string>& address, std::optional<std::string>& host,
                                 std::int32_t& port);
    // The device's public IPv4 address from the IP-echo pages, else the one found
    // before, else the first IPv4 address of the device's host name; none when there is
    // none. Blocks. Throws when the host name does not resolve.
    std::optional<std::string> GetLocationNetWorkIP();

    // The public IPv4 address found last; none until found.
    std::optional<std::string> locationNWIp;

private:
    friend struct ostrin::test::BootTestAccess;
    ChannelInfo() = default;

    static bool ResolveRequestIsDebug();
    static std::string ResolveRequestPlatform();
    static engine::Task<std::string> ResolveChannelUserId();
    // The configuration object of an answer: a wrapper's "data", or the answer itself
    // when it is a bare configuration.
    static bool TryExtractChannelData(const std::optional<Json>& root, std::optional<Json>& data,
                                      std::optional<std::string>& errMsg);
    // Binds curChannelInfo anew into CurConfig; a List left out becomes an empty one.
    void ApplyCurConfig();

    // The text without its trailing "/".
    static std::string TrimTrailingSlashes(std::string text);
    // The page's text decoded from its code page; "" on any failure.
    static std::string HttpGetPageHtml(const std::string& url, std::string_view encoding);
    // The first IPv4 address in the text; "".
    static std::string GetIPFromHtml(const std::string& pageHtml);

    static constexpr std::string_view PlatformAndroid = "android";
    static constexpr std::string_view PlatformIos = "ios";
    static constexpr std::string_view PlatformPc = "pc";

    static inline std::unique_ptr<ChannelInfo> _instance;
    std::optional<std::string> _channelInfoUrl;
    std::optional<Json> curChannelInfo_;
    std::optional<ChannelConfig> curConfig_;
};

}  // namespace Ostrin::RunTime::Boot
