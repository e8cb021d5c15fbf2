#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// An absolute URL, parsed by libcurl's URL API. Before parsing, every character that may
// not stand in a URL (space, controls, non-ASCII bytes, a "%" that starts no escape...)
// is percent-escaped with upper-case hex; dot segments of the path are removed. A plain
// absolute address keeps its path and query unchanged.
class Uri {
public:
    // Nothing for a relative address or one that does not parse.
    static std::optional<Uri> TryParse(std::string_view text);

    // Only the scheme and the whole address of TryParse, for a caller that needs no other
    // part (a request being sent): it costs a third of a whole parse.
    struct Address {
        std::string scheme;
        std::string absoluteUri;
    };
    static std::optional<Address> TryParseAddress(std::string_view text);

    // The scheme in lower case ("https").
    const std::string& scheme() const { return scheme_; }
    // The whole address in its escaped, normalised form.
    const std::string& AbsoluteUri() const { return absoluteUri_; }
    // The path in its escaped form; "/" when the address has none.
    const std::string& AbsolutePath() const { return absolutePath_; }
    // The text after "?", without the fragment; "" when there is no query.
    const std::string& Query() const { return query_; }
    // Scheme, host and port, the port always written ("https://cdn.example.com:443"),
    // in lower case: two addresses of the same origin give the same text.
    const std::string& Origin() const { return origin_; }

private:
    std::string scheme_;
    std::string absoluteUri_;
    std::string absolutePath_;
    std::string query_;
    std::string origin_;
};

}  // namespace engine
