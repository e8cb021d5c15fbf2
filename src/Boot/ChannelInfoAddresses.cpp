// The network address helpers of ChannelInfo.

// GCC 12 warns falsely inside std::regex's own state machine (std::function members).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <cctype>
#include <charconv>
#include <regex>

#include "Boot/BuildCredentials.h"
#include "Boot/ChannelInfo.h"
#include "engine/net/Dns.h"
#include "engine/net/WebClient.h"

namespace Ostrin::RunTime::Boot {
namespace {

// Normalises login addresses into an HTTP base or a host and port, and finds the device's network
// address. The lookup goes through the IP-echo pages in order: HttpGetPageHtml downloads a page
// and GetIPFromHtml cuts the first dotted address out of it. A failed download becomes an empty
// page, so it simply leads on to the next one. The address found is kept in locationNWIp, which
// answers a later call whose pages all fail; the host's own addresses come last.
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/68.0.3440.84 Safari/537.36";

// Leftmost match, alternatives in the written order (ECMAScript).
const std::regex& AddressPattern() {
    static const std::regex pattern(
        R"((?:(?:(25[0-5])|(2[0-4]\d)|((1\d{2})|([1-9]?\d)))\.){3}(?:(25[0-5])|(2[0-4]\d)|((1\d{2})|([1-9]?\d))))",
        std::regex::ECMAScript);
    return pattern;
}

// std::isspace takes only unsigned char values or EOF; a negative char, as in UTF-8 text, would be
// undefined behaviour without the cast.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Only the text is lowered, so the prefix must be given in lower case.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// A signed 32-bit decimal number, white space around it and one sign allowed.
bool ParseInt32(std::string_view text, std::int32_t& value) {
    const std::string trimmed = Trim(text);
    // A view into trimmed, which therefore has to live as long as digits is used.
    std::string_view digits = trimmed;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // std::from_chars accepts a minus sign of its own, so without this check "--5" would be read
    // as 5.
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') return false;
    // 64 bits wide, because the magnitude of -2147483648 does not fit a 32-bit number before the
    // sign is applied.
    std::int64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // The end check refuses trailing characters: "80a" parses as 80 but stops before the "a".
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue < INT32_MIN || signedValue > INT32_MAX) return false;
    value = std::int32_t(signedValue);
    return true;
}

struct IpPage {
    std::string url;
    const char* codePage;
};

// The IP-echo pages in the order they are tried; their hosts are build settings.
std::vector<IpPage> IpPages() {
    return {
        {"https://" + BuildCredentials::GetAddress(BuildCredentials::PublicIpHost1), "utf-8"},
        {"http://" + BuildCredentials::GetAddress(BuildCredentials::PublicIpHost2) + "/ips138.asp", "gbk"},
        {"http://" + BuildCredentials::GetAddress(BuildCredentials::PublicIpHost3) + "/static/customercare/yourip.asp",
         "gbk"},
    };
}

}  // namespace

std::string ChannelInfo::ToLoginHttpBase(const std::optional<std::string>& loginAddress) {
    if (!loginAddress || loginAddress->empty()) return "";
    const std::string address = Trim(*loginAddress);
    if (StartsWithIgnoringCase(address, "http://") || StartsWithIgnoringCase(address, "https://")) {
        return TrimTrailingSlashes(address);
    }
    return "http://" + TrimTrailingSlashes(address);
}

bool ChannelInfo::TryParseHostPort(const std::optional<std::string>& address, std::optional<std::string>& host,
                                   std::int32_t& port) {
    host.reset();
    port = 0;
    if (!address || address->empty()) return false;
    std::string_view rest;
    const std::string trimmed = Trim(*address);
    rest = trimmed;
    // The scheme has to go first: in an address without a port its colon would otherwise be taken
    // for the separator.
    if (StartsWithIgnoringCase(rest, "http://")) {
        rest.remove_prefix(7);
    } else if (StartsWithIgnoringCase(rest, "https://")) {
        rest.remove_prefix(8);
    }
    const auto colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == rest.size()) return false;
    host = std::string(rest.substr(0, colon));
    std::int32_t parsed = 0;
    if (!ParseInt32(rest.substr(colon + 1), parsed)) return false;
    port = parsed;
    return true;
}

std::optional<std::string> ChannelInfo::GetLocationNetWorkIP() {
    for (const auto& page : IpPages()) {
        std::string ip = GetIPFromHtml(HttpGetPageHtml(page.url, page.codePage));
        if (!ip.empty()) {
            locationNWIp = ip;
            return ip;
        }
    }
    // An address from an earlier call is preferred to the host's own addresses, which may be local
    // ones.
    if (locationNWIp && !locationNWIp->empty()) return locationNWIp;
    for (const auto& address : engine::Dns::GetHostAddresses(engine::Dns::GetHostName())) {
        // The first IPv4 address wins; if there is none, locationNWIp is returned as it stands and
        // may hold no value.
        if (address.family == engine::AddressFamily::InterNetwork) {
            locationNWIp = address.text;
            break;
        }
    }
    return locationNWIp;
}

std::string ChannelInfo::HttpGetPageHtml(const std::string& url, std::string_view encoding) {
    try {
        engine::WebClient client;
        client.headers = {{"User-Agent", kUserAgent}};
        return client.DownloadString(url, encoding);
    } catch (...) {
        // Every exception turns into an empty page, in which GetIPFromHtml finds no address.
        return "";
    }
}

std::string ChannelInfo::GetIPFromHtml(const std::string& pageHtml) {
    std::smatch match;
    return std::regex_search(pageHtml, match, AddressPattern()) ? match.str(0) : std::string();
}

}  // namespace Ostrin::RunTime::Boot
