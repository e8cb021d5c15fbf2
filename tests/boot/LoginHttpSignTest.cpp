/*
 * Checks the signing of HTTP requests, from the pieces up to complete header sets. A path and
 * query, or a whole address, become one canonical text; the body, that text, the timestamp and the
 * key are joined and hashed, and the first 16 bytes of the SHA-256 in hex are the signature. Fixed
 * inputs are compared with fixed results or with a separate digest call. Header sets carry the
 * current time, so they are checked by signing again with the timestamp they contain.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "Boot/LoginHttpSign.h"
#include "engine/crypto/Digest.h"

using Ostrin::RunTime::Boot::LoginHttpSign;
using Query = LoginHttpSign::Query;

namespace {

// The result points into the given text and does not own it, so that text must outlive it. The
// callers here pass literals.
LoginHttpSign::Bytes BytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(LoginHttpSign, CanonicalTextSortsKeysAndEncodesPairsButNotThePath) {
    struct Case {
        std::string path;
        Query query;
        std::string text;
    };
    // Keys sort by their character codes, so capitals come before small letters: B, a, A, ab gives
    // A, B, a, ab. A missing value and an empty one both end in "=", an empty key is kept and
    // sorts first, and an empty query adds no "?". In the emoji case the high surrogate 0xD83D is
    // below 0xFF21, whereas comparing UTF-8 bytes would give the opposite order, as 0xF0 is above
    // 0xEF.
    const Case cases[] = {
        {"/p", {{"b", "x y"}, {"A", "1"}, {"c", std::nullopt}}, "/p?A=1&b=x%20y&c="},
        {"", {{"a", "1"}}, "?a=1"},
        {"/p", {}, "/p"},
        {"", {}, ""},
        {"/p", {{"k", ""}, {"", "v"}}, "/p?=v&k="},
        {"/p", {{"B", "1"}, {"a", "2"}, {"A", "3"}, {"ab", "4"}}, "/p?A=3&B=1&a=2&ab=4"},
        // UTF-16 order: a character beyond U+FFFF (a surrogate pair) before U+FF21.
        {"/p", {{"\xEF\xBC\xA1", "1"}, {"\xF0\x9F\x98\x80", "2"}}, "/p?%F0%9F%98%80=2&%EF%BC%A1=1"},
        {"/a b/%41", {{"k", "/+=&%*~"}}, "/a b/%41?k=%2F%2B%3D%26%25%2A~"},
        {"/channel/c h", {{"userId", ""}, {"deviceId", "d"}, {"isDebug", "false"}, {"platform", "android"}},
         "/channel/c h?deviceId=d&isDebug=false&platform=android&userId="},
    };
    for (const auto& c : cases) EXPECT_EQ(LoginHttpSign::CanonicalApi(c.path, c.query), c.text) << c.text;
}

TEST(LoginHttpSign, PercentEncodingKeepsOnlyTheUnreservedSet) {
    // Encoding works on UTF-8 bytes with capital hex digits, so é, the bytes C3 A9, becomes two
    // escapes. A space becomes %20 and not a plus sign, and the asterisk is escaped too.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"\xC3\xA9", "%C3%A9"},
        {"a b*c", "a%20b%2Ac"},
        {"x+y=z&%", "x%2By%3Dz%26%25"},
        {"资", "%E8%B5%84"},
    };
    for (auto [text, encoded] : cases) EXPECT_EQ(LoginHttpSign::PercentEncode(text), encoded) << text;
}

TEST(LoginHttpSign, CanonicalTextFromAnAddress) {
    // A repeated key keeps its last value, a missing path becomes "/", and the fragment is left
    // out. A pair splits at its first "=", so a=b=c has the value b=c, whose "=" is then encoded.
    // Empty pieces between two "&" are skipped.
    const std::pair<const char*, const char*> cases[] = {
        {"https://h.example:9001/p?a=1&a=2", "/p?a=2"},
        {"http://h", "/"},
        {"http://h?x=1", "/?x=1"},
        {"http://h/p?", "/p"},
        {"http://h/p?a=b=c", "/p?a=b%3Dc"},
        {"http://h/p?x&&y=", "/p?x=&y="},
        {"http://h/p?=v&b=2#frag", "/p?=v&b=2"},
        {"http://h/p?q=%20+", "/p?q=%2520%2B"},  // nothing is decoded first
        {"http://h/a%2Fb/c?z=1&A=2", "/a%2Fb/c?A=2&z=1"},
    };
    for (auto [url, text] : cases) {
        std::string canonical = "stale";
        EXPECT_TRUE(LoginHttpSign::TryGetCanonicalApiFromUrl(url, canonical)) << url;
        EXPECT_EQ(canonical, text) << url;
    }
    for (const char* url : {"", "/p?a=1", "h.example/p"}) {
        // The old content shows that a failed call clears the output and does not leave it as it
        // was. These addresses fail because they have no scheme and host.
        std::string canonical = "stale";
        EXPECT_FALSE(LoginHttpSign::TryGetCanonicalApiFromUrl(url, canonical)) << url;
        EXPECT_EQ(canonical, "") << url;
    }
}

TEST(LoginHttpSign, SignatureIsTheSha256PrefixOfBodyTextTimestampAndKey) {
    const std::uint8_t key[] = {1, 2, 0xFF};
    // The parts follow each other without separators: body, canonical text, timestamp as decimal
    // digits, then the raw key bytes. The 17 goes in as the two characters 1 and 7, not as a
    // number.
    EXPECT_EQ(LoginHttpSign::BuildSignInput(BytesOf("{}"), BytesOf("/p"), "17", key),
              (std::vector<std::uint8_t>{'{', '}', '/', 'p', '1', '7', 1, 2, 0xFF}));
    EXPECT_EQ(LoginHttpSign::BuildSignInput({}, BytesOf("/c?a=1"), "1700000000", {}),
              (std::vector<std::uint8_t>{'/', 'c', '?', 'a', '=', '1', '1', '7', '0', '0', '0', '0', '0', '0', '0', '0'}));
    EXPECT_TRUE(LoginHttpSign::BuildSignInput({}, {}, "", {}).empty());

    const auto prefix = LoginHttpSign::Sha256First16(BytesOf("abc"));
    EXPECT_EQ(engine::ToHex(prefix), "ba7816bf8f01cfea414140de5dae2223");

    // The literal repeats the whole input, key bytes at the end. The string_view stops at the
    // first zero byte, which works because this key has none.
    const std::string full = engine::Digest::Hex(engine::DigestKind::SHA256, std::string_view("{}/p1700000000\x01\x02\xFF"));
    EXPECT_EQ(LoginHttpSign::BuildSignHex(BytesOf("{}"), "/p", 1700000000, key), full.substr(0, 32));
    // With body, text and key empty the timestamp is still hashed, as the single character 0.
    const std::string bare = engine::Digest::Hex(engine::DigestKind::SHA256, std::string_view("0"));
    EXPECT_EQ(LoginHttpSign::BuildSignHex({}, "", 0, {}), bare.substr(0, 32));
}

void ExpectSignedNow(const LoginHttpSign::HeaderSet& headers, std::string_view token, std::string_view canonical,
                     LoginHttpSign::Bytes body, LoginHttpSign::Bytes key) {
    // The lines below index three headers, so the helper stops if the count differs. ASSERT leaves
    // only this helper; the calling test goes on.
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[0], (std::pair<std::string, std::string>{"X-Token", std::string(token)}));
    EXPECT_EQ(headers[1].first, "X-Timestamp");
    EXPECT_EQ(headers[2].first, "X-Sign");
    const std::string& ts = headers[1].second;
    // An empty string would pass the digit check that follows and then make std::stoll throw.
    ASSERT_FALSE(ts.empty());
    EXPECT_EQ(ts.find_first_not_of("0123456789"), std::string::npos) << ts;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // The headers were built a moment earlier by the same clock, so five seconds are ample room
    // for a slow run.
    EXPECT_LE(std::abs(std::stoll(ts) - now.count()), 5) << ts;
    const std::string& sign = headers[2].second;
    EXPECT_EQ(sign.size(), 32u);
    EXPECT_EQ(sign.find_first_not_of("0123456789abcdef"), std::string::npos) << sign;
    // A server recomputing the signature from the sent timestamp gets the sent one.
    EXPECT_EQ(LoginHttpSign::BuildSignHex(body, canonical, std::stoll(ts), key), sign);
}

TEST(LoginHttpSign, HeaderSetsCarryAFreshTimestampAndItsSignature) {
    const std::string canonical = "/channel/dev?deviceId=d&isDebug=false&platform=android&userId=";
    ExpectSignedNow(LoginHttpSign::BuildAuthHeaders(canonical, {}, "", {}), "", canonical, {}, {});

    const std::uint8_t key[16] = {9, 8, 7};
    const auto body = BytesOf(R"({"event_name":"base_001"})");
    ExpectSignedNow(LoginHttpSign::BuildBiAuthHeaders("https://bi.example/report?b=2&a=1", body, "tok", key), "tok",
                    "/report?a=1&b=2", body, key);
    // An address that does not parse leaves the canonical text out of the signature.
    ExpectSignedNow(LoginHttpSign::BuildBiAuthHeaders("not an address", body, "", key), "", "", body, key);
}

TEST(LoginHttpSign, HexParsing) {
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(LoginHttpSign::TryParseHex("0aFF", bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x0A, 0xFF}));
    // Rejected are an odd number of digits, a wrong character in either place of a pair, a space,
    // a non-ASCII letter and the empty text. The output is filled before each call to show that
    // failure empties it.
    for (const char* bad : {"abc", "0g", "", "g0", " 0", "0\xC3\xA9"}) {
        bytes = {1, 2};
        EXPECT_FALSE(LoginHttpSign::TryParseHex(bad, bytes)) << bad;
        EXPECT_TRUE(bytes.empty()) << bad;
    }
}

}  // namespace
