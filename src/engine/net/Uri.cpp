/*
 * Turns text into an absolute address by escaping it and handing the result to libcurl's URL
 * parser. Both public functions go through Parse, which must escape before it parses, and then
 * read the parts they need from the one handle with GetPart. Text that does not parse gives an
 * empty result, while a part libcurl does not report becomes an empty string. No state is kept
 * between calls.
 */
#include "engine/net/Uri.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace engine {
namespace {

bool MayStandInUrl(unsigned char c) {
    if (std::isalnum(c)) return true;
    // "%" is left out on purpose: whether it may stay depends on the two characters behind it,
    // which StartsEscape looks at.
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=";
    return allowed.find(char(c)) != std::string_view::npos;
}

bool StartsEscape(std::string_view text, std::size_t at) {
    // The length is tested first, so nothing past the end is read: "%2F" passes, "%zz" and a "%"
    // with a single character behind it do not.
    return at + 2 < text.size() && std::isxdigit((unsigned char)text[at + 1]) &&
           std::isxdigit((unsigned char)text[at + 2]);
}

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

std::optional<std::string> GetPart(CURLU* handle, CURLUPart part, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, flags) != CURLUE_OK) return std::nullopt;
    // Copied before the free below, since the buffer belongs to libcurl's allocator.
    std::string text = value ? value : "";
    curl_free(value);
    return text;
}

// Percent-escapes (upper-case hex) what may not stand in a URL; keeps reserved
// characters and the escapes already there.
std::string EscapeForUrl(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = (unsigned char)text[i];
        if (MayStandInUrl(c) || (c == '%' && StartsEscape(text, i))) {
            out += char(c);
        } else {
            out += '%';
            // The upper four bits give the first digit, the lower four the second: a space (0x20)
            // becomes "%20", a lone "%" (0x25) becomes "%25".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// The parsed address; none for a relative address or one that does not parse.
UrlHandle Parse(std::string_view text) {
    UrlHandle handle(curl_url());
    if (!handle) return nullptr;
    const std::string escaped = EscapeForUrl(text);
    // Without a default or guessed scheme, a relative address is refused.
    if (curl_url_set(handle.get(), CURLUPART_URL, escaped.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return nullptr;
    }
    return handle;
}

}  // namespace

std::optional<Uri::Address> Uri::TryParseAddress(std::string_view text) {
    const UrlHandle handle = Parse(text);
    if (!handle) return std::nullopt;
    return Address{GetPart(handle.get(), CURLUPART_SCHEME).value_or(""), GetPart(handle.get(), CURLUPART_URL).value_or("")};
}

std::optional<Uri> Uri::TryParse(std::string_view text) {
    const UrlHandle handle = Parse(text);
    if (!handle) return std::nullopt;
    Uri uri;
    uri.scheme_ = GetPart(handle.get(), CURLUPART_SCHEME).value_or("");
    uri.absoluteUri_ = GetPart(handle.get(), CURLUPART_URL).value_or("");
    uri.absolutePath_ = GetPart(handle.get(), CURLUPART_PATH).value_or("");
    if (uri.absolutePath_.empty()) uri.absolutePath_.push_back('/');
    uri.query_ = GetPart(handle.get(), CURLUPART_QUERY).value_or("");
    // CURLU_DEFAULT_PORT makes libcurl report the scheme's port when the address names none;
    // without it that case would leave nothing behind the colon.
    uri.origin_ = uri.scheme_ + "://" + GetPart(handle.get(), CURLUPART_HOST).value_or("") + ":" +
                  GetPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
    for (char& c : uri.origin_) c = char(std::tolower((unsigned char)c));
    return uri;
}

}  // namespace engine
