/*
 * Decides whether and how a request follows a redirect answer. NextHop resolves the Location
 * against the current address, then derives the next request from a copy of the current one,
 * changing method, body and headers as the status and the target's origin require. A refusal comes
 * back as an error text in place of a Hop.
 */
#include "engine/net/Redirects.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "engine/net/CurlSetup.h"
#include "engine/net/Uri.h"

namespace engine::detail {
namespace {

std::optional<std::string> CredentialHeader(const HttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        for (const char* credential : {"Authorization", "Proxy-Authorization", "Cookie", "X-Token", "X-Sign"}) {
            if (SameHeaderName(name, credential)) return name;
        }
    }
    return std::nullopt;
}

// The Location of an answer resolved against the address that gave it.
std::optional<std::string> Resolve(const std::string& base, const std::string& location) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    // Setting a relative address on a handle that already holds one resolves it: from path /a/b, a
    // location of c gives /a/c. The flag lets schemes curl does not support parse too; NextHop's
    // http(s) test turns them away.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
    std::string resolved = text;
    curl_free(text);
    return resolved;
}

}  // namespace

std::optional<std::string> LocationOf(const HttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        if (SameHeaderName(name, "Location")) return value;
    }
    return std::nullopt;
}

// Other 3xx statuses, such as 304, count as ordinary answers.
bool IsRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::variant<Hop, std::string> NextHop(const Hop& current, long status, const std::string& location) {
    // The count is of redirects already followed, so exactly kMaxRedirects are allowed and the
    // next is refused.
    if (current.redirects >= kMaxRedirects) {
        return "Redirect refused: more than " + std::to_string(kMaxRedirects) + " redirects";
    }
    const auto from = Uri::TryParse(current.url);
    const auto resolved = Resolve(current.url, location);
    const auto to = resolved ? Uri::TryParse(*resolved) : std::nullopt;
    if (!from || !to || (to->scheme() != "http" && to->scheme() != "https")) {
        return "Redirect refused: " + location + " is not an absolute http(s) address";
    }
    Hop next = current;
    next.url = to->AbsoluteUri();
    ++next.redirects;
    // As browsers and curl do: a 303 turns any request but HEAD into a GET, a 301 or 302
    // turns a POST into one; 307 and 308 send the same request again.
    if ((status == 303 && current.method != "HEAD" && current.method != "GET") ||
        ((status == 301 || status == 302) && current.method == "POST")) {
        next.method = "GET";
        next.withBody = false;
        // Describes a body that is no longer sent. A PUT loses its body on a 303 but keeps method,
        // body and headers on a 301.
        std::erase_if(next.headers, [](const auto& h) { return SameHeaderName(h.first, "Content-Type"); });
    }
    if (next.ownOrigin && from->Origin() != to->Origin()) {
        // Checked before any header is dropped, so such a request fails visibly instead of going
        // on without its credentials.
        if (auto credential = CredentialHeader(current.headers)) {
            return "Redirect refused: a request carrying " + *credential + " is not sent on to another origin (" +
                   to->Origin() + ")";
        }
        next.ownOrigin = false;
        // Range stays so that the new origin is still asked for the same part. With ownOrigin now
        // false, later hops skip this block, and a return to the first origin does not bring the
        // dropped headers back.
        std::erase_if(next.headers, [](const auto& h) { return !SameHeaderName(h.first, "Range"); });
    }
    return next;
}

}  // namespace engine::detail
