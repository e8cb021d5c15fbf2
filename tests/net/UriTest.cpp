/*
 * Feeds tables of literal URLs to the parser and compares the escaped path, the query and the
 * origin with expected text. Most URLs go through both TryParse and TryParseAddress, which must
 * accept and refuse the same input and agree on scheme and absolute URI. No network or engine loop
 * is involved.
 */
#include <gtest/gtest.h>

#include "engine/net/Uri.h"

using engine::Uri;

namespace {

struct ParseCase {
    const char* url;
    const char* path;
    const char* query;
};

TEST(UriTest, GivesEscapedPathAndQueryWithoutFragment) {
    // The fragment is cut first, so in "#frag?not=query" the question mark starts no query. A
    // percent sign without two hex digits becomes %25, while %2F stays as it is. Dot segments are
    // resolved: /a/../b/./c gives /b/c.
    const ParseCase cases[] = {
        {"https://h.example:9001/channel/c1?deviceId=d&isDebug=false", "/channel/c1", "deviceId=d&isDebug=false"},
        {"http://h/p?a=1&a=2#frag", "/p", "a=1&a=2"},
        {"http://h/p#frag?not=query", "/p", ""},
        {"http://h", "/", ""},
        {"http://h?x=1", "/", "x=1"},
        {"http://h/p?", "/p", ""},
        {"http://h/p?a=b=c&x&&y=", "/p", "a=b=c&x&&y="},
        // Escapes already present and reserved characters pass through unchanged.
        {"http://h/a%2Fb/c;d?q=%20+%41&r=(x)", "/a%2Fb/c;d", "q=%20+%41&r=(x)"},
        // What may not stand in a URL is escaped with upper-case hex.
        {"http://h/a b/\xC3\xA9?q=x y&r=\xC3\xA9", "/a%20b/%C3%A9", "q=x%20y&r=%C3%A9"},
        {"http://h/100%/x?p=5%", "/100%25/x", "p=5%25"},
        {"http://h/a/../b/./c", "/b/c", ""},
        {"custom-scheme://host/x?y", "/x", "y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto uri = Uri::TryParse(c.url);
        // Stops the test here, since the lines below dereference the result.
        ASSERT_TRUE(uri);
        EXPECT_EQ(uri->AbsolutePath(), c.path);
        EXPECT_EQ(uri->Query(), c.query);
        // The address alone, as a request is sent with it, is the whole parse's.
        const auto address = Uri::TryParseAddress(c.url);
        ASSERT_TRUE(address);
        EXPECT_EQ(address->scheme, uri->scheme());
        EXPECT_EQ(address->absoluteUri, uri->AbsoluteUri());
    }
}

TEST(UriTest, OriginIsSchemeHostAndPortInLowerCase) {
    // A missing port is filled in from the scheme, 443 for https and 80 for http, so an origin
    // with the default port left out equals one that spells it out.
    const std::pair<const char*, const char*> cases[] = {
        {"https://CDN.Example.com/a?b", "https://cdn.example.com:443"},
        {"HTTP://h:8080/", "http://h:8080"},
        {"http://h/", "http://h:80"},
        {"https://127.0.0.1:9000", "https://127.0.0.1:9000"},
    };
    for (const auto& [url, origin] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(Uri::TryParse(url)->Origin(), origin);
    }
}

TEST(UriTest, RelativeOrMalformedAddressesDoNotParse) {
    // Refused for lack of a scheme or a host, except the last: 99999 is above 65535, the highest
    // port.
    for (const char* url : {"", "/p?a=1", "p/q", "?a=1", "//h/p", "h.example/p", "http://", "http://h:99999/"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(Uri::TryParse(url));
        EXPECT_FALSE(Uri::TryParseAddress(url));
    }
}

}  // namespace
