#pragma once
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/net/HttpHeaders.h"

namespace engine::detail {

// Redirects are followed by the engine rather than by curl, so that what a request
// carries never reaches an origin it was not meant for. Within the origin of the request
// (scheme, host and port) every hop keeps the request's headers. A hop to another origin
// (an HTTPS to HTTP hop always is one) drops them, but for "Range", which names bytes and
// no one's identity, and they stay dropped for the rest of the chain. A request that
// carries credentials (Authorization, Cookie, or the game servers' signature headers
// X-Token and X-Sign) does not follow such a hop at all: the other origin would answer an
// unsigned copy of it, and that answer would pass for the signed one.
constexpr int kMaxRedirects = 32;

// One request of a redirect chain.
struct Hop {
    std::string url;
    std::string method;
    bool withBody = false;    // the request's own body is sent
    HttpHeaders headers;      // the headers sent: the request's own, or what is left of them
    bool ownOrigin = true;    // still within the request's origin
    int redirects = 0;        // hops taken so far
};

// 301, 302, 303, 307 and 308: the statuses whose Location is followed.
bool IsRedirectStatus(long status);
// The value of an answer's Location header, if it has one.
std::optional<std::string> LocationOf(const HttpHeaders& headers);

// The request that follows a redirect answer of `status` whose Location header says
// `location` (absolute, or relative to the current address), or why it is not followed.
std::variant<Hop, std::string> NextHop(const Hop& current, long status, const std::string& location);

}  // namespace engine::detail
