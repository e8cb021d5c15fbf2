#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Ostrin::RunTime::Boot {

// Signs requests to the game's own servers: a canonical text of path and query, and the
// headers "X-Token", "X-Timestamp" and "X-Sign", where the signature is the first 16
// bytes of SHA-256 over body, canonical text, timestamp and key. An absent text or byte
// array counts as empty throughout. No state; usable on any thread.
class LoginHttpSign {
public:
    static constexpr std::int32_t SignPrefixLen = 16;
    static constexpr std::string_view UpperHex = "0123456789ABCDEF";

    using Bytes = std::span<const std::uint8_t>;
    // Query pairs by key; a value may be none.
    using Query = std::map<std::string, std::optional<std::string>>;
    // "X-Token", "X-Timestamp", "X-Sign", in this order.
    using HeaderSet = std::vector<std::pair<std::string, std::string>>;

    // The path unchanged, then "?" and the pairs in ordinal key order as key=value, both
    // percent-encoded and joined by "&" ("/p?A=1&b=x%20y&c=").
    static std::string CanonicalApi(std::string_view path, const Query& query);
    // UTF-8 bytes outside A-Z a-z 0-9 - . _ ~ become "%" and two upper-case hex digits.
    static std::string PercentEncode(std::string_view s);

    static std::vector<std::uint8_t> BuildSignInput(Bytes bodyOrNull, Bytes apiUtf8, std::string_view tsDecimal,
                                                    Bytes keyOrNull);
    static std::array<std::uint8_t, SignPrefixLen> Sha256First16(Bytes payload);
    static std::array<std::uint8_t, SignPrefixLen> BuildSignBytes(Bytes bodyOrNull, Bytes apiUtf8, std::int64_t ts,
                                                                  Bytes keyOrNull);
    // 32 lower-case hexadecimal digits.
    static std::string BuildSignHex(Bytes bodyOrNull, std::string_view canonicalApi, std::int64_t ts, Bytes keyOrNull);
    // Signs with the current Unix time in seconds; the token travels unsigned, the key is
    // signed and never sent.
    static HeaderSet BuildAuthHeaders(std::string_view canonicalApi, Bytes bodyOrNull, std::string_view token, Bytes key);

    // The canonical text of an absolute address's escaped path and raw query (pairs split
    // at "&" and the first "=", the last of a repeated key winning, nothing decoded).
    // False, with canonicalApi "", when the address is not absolute.
    static bool TryGetCanonicalApiFromUrl(std::string_view url, std::string& canonicalApi);
    // Headers of an analytics report: the canonical text of the report address, or ""
    // when it does not parse.
    static HeaderSet BuildBiAuthHeaders(std::string_view reportUrl, Bytes bodyRaw, std::string_view token,
                                        Bytes sessionKey16);

    // Hexadecimal digits of either case, two per byte; false, with bytes empty, for an
    // empty or odd-length text or any other character.
    static bool TryParseHex(std::string_view hex, std::vector<std::uint8_t>& bytes);

private:
    static int HexValue(char c);
};

}  // namespace Ostrin::RunTime::Boot
