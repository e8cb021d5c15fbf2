/*
 * Checks the conversion of bytes in a named code page to UTF-8, and that unknown names and
 * malformed input throw.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/text/CodePage.h"

using engine::CodePage;

namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(CodePageTest, DecodesUtf8AndGbkIntoUtf8) {
    struct Case {
        const char* codePage;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"utf-8", "IP \xC3\xA9 1.2.3.4", "IP \xC3\xA9 1.2.3.4"},
        {"gbk", "\xC4\xE3\xBA\xC3 1.2.3.4", "\xE4\xBD\xA0\xE5\xA5\xBD 1.2.3.4"},  // 你好
        {"GBK", "abc", "abc"},
        {"utf-8", "", ""},
    };
    // The name is accepted in either case, and empty input gives empty text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        CodePage page(c.codePage);
        EXPECT_EQ(page.ToUtf8(Bytes(c.bytes)), c.text);
    }
    // Text that grows more than twice in UTF-8, decoded twice by one converter.
    CodePage euro("CP1252");
    std::string euros;
    for (int i = 0; i < 1000; ++i) euros += "\xE2\x82\xAC";
    // Byte 0x80 is the euro sign in CP1252 and takes three bytes in UTF-8, so 1000 bytes become
    // 3000. The single byte afterwards shows that the long conversion left nothing behind in the
    // converter.
    EXPECT_EQ(euro.ToUtf8(Bytes(std::string(1000, '\x80'))), euros);
    EXPECT_EQ(euro.ToUtf8(Bytes("\x80")), "\xE2\x82\xAC");
}

TEST(CodePageTest, UnknownNamesAndInvalidBytesRaise) {
    EXPECT_THROW(CodePage("no-such-code-page"), std::runtime_error);
    // 0xFF occurs nowhere in valid UTF-8.
    EXPECT_THROW(CodePage("utf-8").ToUtf8(Bytes("ok \xFF")), std::runtime_error);
    EXPECT_THROW(CodePage("gbk").ToUtf8(Bytes("\xC4")), std::runtime_error);  // cut in the middle of a character
}

}  // namespace
