/*
 * Builds the headers of signed HTTP requests. The signature is the hex text of a shortened SHA-256
 * digest over the body, the canonical path and query, the timestamp and the key. CanonicalApi puts
 * the query into one fixed order and encoding, so the same parameters sign alike however they were
 * ordered. BuildBiAuthHeaders derives that text from a full address and then follows the same path
 * as BuildAuthHeaders.
 */
#include "Boot/LoginHttpSign.h"

#include <algorithm>
#include <chrono>

#include "engine/crypto/Digest.h"
#include "engine/net/Uri.h"
#include "engine/text/Utf8Text.h"

namespace Ostrin::RunTime::Boot {
namespace {

// Plain ASCII ranges instead of std::isalnum, whose answer depends on the locale. All other bytes
// are escaped by PercentEncode.
bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

LoginHttpSign::Bytes BytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The query of an address as pairs: split at "&", empty pieces skipped, each piece split
// at its first "="; a later piece replaces an earlier one with the same key.
LoginHttpSign::Query SplitQuery(std::string_view query) {
    // For example "a=1&&b&a=2=3" gives a = "2=3" and b = "". Nothing is percent-decoded here.
    LoginHttpSign::Query pairs;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        const std::string key(piece.substr(0, eq));
        pairs[key] = eq == std::string_view::npos ? std::string() : std::string(piece.substr(eq + 1));
    }
    return pairs;
}

}  // namespace

std::string LoginHttpSign::PercentEncode(std::string_view s) {
    std::string out;
    // An escaped byte takes three characters, so this is the longest possible result.
    out.reserve(s.size() * 3);
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out += ch;
        } else {
            // Works byte by byte: a space (0x20) gives "%20", and a two-byte UTF-8 character gives
            // two escapes. The unsigned value keeps both table indexes within 0 to 15.
            out += '%';
            out += UpperHex[c >> 4];
            out += UpperHex[c & 15];
        }
    }
    return out;
}

std::string LoginHttpSign::CanonicalApi(std::string_view path, const Query& query) {
    // Pointers are sorted instead of copies of the pairs; they stay valid because the query is not
    // changed here.
    std::vector<const Query::value_type*> pairs;
    pairs.reserve(query.size());
    for (const auto& pair : query) pairs.push_back(&pair);
    // Ordinal order of the keys as UTF-16 strings, which is not always their byte order.
    std::sort(pairs.begin(), pairs.end(), [](auto* a, auto* b) { return engine::Utf16Less(a->first, b->first); });

    std::string text;
    text.reserve(path.size() + 16 * pairs.size());
    text += path;
    // The first pair follows "?", later ones "&": path "/login" with b = "2" and a = "x y" gives
    // "/login?a=x%20y&b=2". Without pairs the path stands alone.
    char separator = '?';
    for (const auto* pair : pairs) {
        text += separator;
        text += PercentEncode(pair->first);
        text += '=';
        // A key without a value is still written with its "=", just like one with an empty value.
        text += PercentEncode(pair->second.value_or(""));
        separator = '&';
    }
    return text;
}

std::vector<std::uint8_t> LoginHttpSign::BuildSignInput(Bytes bodyOrNull, Bytes apiUtf8, std::string_view tsDecimal,
                                                        Bytes keyOrNull) {
    std::vector<std::uint8_t> input;
    input.reserve(bodyOrNull.size() + apiUtf8.size() + tsDecimal.size() + keyOrNull.size());
    // The parts are joined in this order with no separators, so a change of order changes the
    // signature. An empty body or key adds nothing.
    for (Bytes part : {bodyOrNull, apiUtf8, BytesOf(tsDecimal), keyOrNull}) input.insert(input.end(), part.begin(), part.end());
    return input;
}

std::array<std::uint8_t, LoginHttpSign::SignPrefixLen> LoginHttpSign::Sha256First16(Bytes payload) {
    engine::Digest sha256(engine::DigestKind::SHA256);
    sha256.Update(payload);
    const auto digest = sha256.Finish();
    std::array<std::uint8_t, SignPrefixLen> prefix;
    // Only the first SignPrefixLen of the digest's 32 bytes are kept.
    std::copy_n(digest.begin(), SignPrefixLen, prefix.begin());
    return prefix;
}

std::array<std::uint8_t, LoginHttpSign::SignPrefixLen> LoginHttpSign::BuildSignBytes(Bytes bodyOrNull, Bytes apiUtf8,
                                                                                     std::int64_t ts, Bytes keyOrNull) {
    // Signed as decimal text, the same form in which BuildAuthHeaders sends it in X-Timestamp.
    const std::string tsDecimal = std::to_string(ts);
    return Sha256First16(BuildSignInput(bodyOrNull, apiUtf8, tsDecimal, keyOrNull));
}

std::string LoginHttpSign::BuildSignHex(Bytes bodyOrNull, std::string_view canonicalApi, std::int64_t ts,
                                        Bytes keyOrNull) {
    return engine::ToHex(BuildSignBytes(bodyOrNull, BytesOf(canonicalApi), ts, keyOrNull));
}

LoginHttpSign::HeaderSet LoginHttpSign::BuildAuthHeaders(std::string_view canonicalApi, Bytes bodyOrNull,
                                                         std::string_view token, Bytes key) {
    // The clock is read once, in whole seconds since the epoch, so that the header and the
    // signature carry the same time.
    const std::int64_t ts =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    HeaderSet headers;
    headers.reserve(3);
    headers.emplace_back("X-Token", std::string(token));
    headers.emplace_back("X-Timestamp", std::to_string(ts));
    headers.emplace_back("X-Sign", BuildSignHex(bodyOrNull, canonicalApi, ts, key));
    return headers;
}

bool LoginHttpSign::TryGetCanonicalApiFromUrl(std::string_view url, std::string& canonicalApi) {
    // Cleared first, so a failed parse leaves an empty string and not an older value.
    canonicalApi.clear();
    const auto uri = engine::Uri::TryParse(url);
    if (!uri) return false;
    canonicalApi = CanonicalApi(uri->AbsolutePath(), SplitQuery(uri->Query()));
    return true;
}

LoginHttpSign::HeaderSet LoginHttpSign::BuildBiAuthHeaders(std::string_view reportUrl, Bytes bodyRaw,
                                                           std::string_view token, Bytes sessionKey16) {
    std::string canonicalApi;
    TryGetCanonicalApiFromUrl(reportUrl, canonicalApi);
    return BuildAuthHeaders(canonicalApi, bodyRaw, token, sessionKey16);
}

// Takes digits of either case; -1 marks any other character, which TryParseHex checks for.
int LoginHttpSign::HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool LoginHttpSign::TryParseHex(std::string_view hex, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (hex.empty() || hex.size() % 2 != 0) return false;
    // Parsed into a local vector, so that a bad digit halfway leaves bytes empty instead of partly
    // filled.
    std::vector<std::uint8_t> parsed(hex.size() / 2);
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // Two digits make one byte, the high one first: "1f" gives 1 * 16 + 15 = 31.
        parsed[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    bytes = std::move(parsed);
    return true;
}

}  // namespace Ostrin::RunTime::Boot
