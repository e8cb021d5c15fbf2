/*
 * Recomputes the signature of an arrived request and compares it with the one sent.
 * CanonicalOfTarget splits the target into path and query pairs for LoginHttpSign;
 * SignatureVerifies then signs that text with body, timestamp and key and compares the hexadecimal
 * strings exactly. The functions here keep no state between calls.
 */
#include "devserver/SignedRequests.h"

#include <algorithm>

#include "Boot/LoginHttpSign.h"

namespace ostrin::devserver {
namespace {

using Ostrin::RunTime::Boot::LoginHttpSign;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A percent sign without two hexadecimal digits behind it is kept: "%41" gives "A", "%4"
        // stays "%4".
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            out.push_back(char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

std::string CanonicalOfTarget(std::string_view target, bool decodeQuery) {
    const auto mark = target.find('?');
    const std::string_view path = target.substr(0, mark);
    LoginHttpSign::Query query;
    if (mark != std::string_view::npos) {
        std::string_view rest = target.substr(mark + 1);
        while (!rest.empty()) {
            const auto amp = rest.find('&');
            const std::string_view piece = rest.substr(0, amp);
            rest.remove_prefix(amp == std::string_view::npos ? rest.size() : amp + 1);
            if (piece.empty()) continue;
            const auto eq = piece.find('=');
            std::string key(piece.substr(0, eq));
            std::string value(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
            // Decoding comes after the split, so an escaped "&" or "=" stays part of its key or
            // value.
            if (decodeQuery) {
                key = PercentDecode(key);
                value = PercentDecode(value);
            }
            // A repeated key keeps its last value.
            query[key] = value;
        }
    }
    return LoginHttpSign::CanonicalApi(path, query);
}

bool SignatureVerifies(std::string_view timestamp, std::string_view sign, std::span<const std::uint8_t> body,
                       std::string_view canonical, std::span<const std::uint8_t> key) {
    // At most 18 digits fit a long long, so std::stoll below cannot overflow, and it never sees an
    // empty text.
    const bool digits = !timestamp.empty() && timestamp.size() < 19 &&
                        std::all_of(timestamp.begin(), timestamp.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return false;
    return sign == LoginHttpSign::BuildSignHex(body, canonical, std::stoll(std::string(timestamp)), key);
}

}  // namespace ostrin::devserver
