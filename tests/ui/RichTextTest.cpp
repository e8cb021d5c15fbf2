/*
 * Checks the parser that splits markup into plain text, a colour and link index per character, and
 * a list of links. Indices count the characters left once the recognised tags are removed.
 */
#include <gtest/gtest.h>

#include "engine/ui/RichText.h"

using namespace engine;

namespace {

TEST(RichTextTest, ColourTagsColourTheirCharactersAndNest) {
    const auto markup = ParseRichText("a<color=#FF0000>b<color=\"#00f8\">c</color>d</color>e<color=#12345>f</color>");
    EXPECT_EQ(markup.plainText, "abcde<color=#12345>f");  // a malformed colour tag stays text
    // Guards the indexing below.
    ASSERT_GE(markup.characters.size(), 5u);
    EXPECT_FALSE(markup.characters[0].color);
    EXPECT_EQ(markup.characters[1].color, (Color{1, 0, 0, 1}));
    EXPECT_EQ(markup.characters[2].color, (Color{0, 0, 1, float(0x88) / 255}));  // #RGBA
    // Closing the inner colour brings back the outer red for d.
    EXPECT_EQ(markup.characters[3].color, (Color{1, 0, 0, 1}));
    EXPECT_FALSE(markup.characters[4].color);
}

TEST(RichTextTest, LinksCarryTheirIdsAndCharacters) {
    const auto markup = ParseRichText(
        "\t读<color=#52A4CE><link=https://a.test/p?x=1&y=2>《协议》</link></color>和<link=\"two\">B</link>"
        "<link=>empty</link><link=x>one<link=y>two</link><b>");
    // The five are the address, "two", the one with an empty id, x and y; the last tag is no link.
    ASSERT_EQ(markup.links.size(), 5u);
    EXPECT_EQ(markup.links[0].id, "https://a.test/p?x=1&y=2");
    EXPECT_EQ(markup.links[0].text, "《协议》");
    // The tab and one ideograph come before it; in bytes the start would be 4.
    EXPECT_EQ(markup.links[0].firstCharacter, 2);  // code points, not bytes
    EXPECT_EQ(markup.links[0].characterCount, 4);
    EXPECT_EQ(markup.characters[2].color, ParseHexColor("#52A4CE"));
    EXPECT_EQ(markup.links[1].id, "two");
    EXPECT_EQ(markup.links[2].id, "");
    EXPECT_EQ(markup.links[2].text, "empty");
    EXPECT_EQ(markup.links[3].text, "one");  // a new link closes the open one
    EXPECT_EQ(markup.links[4].text, "two");
    EXPECT_EQ(markup.plainText, "\t读《协议》和Bemptyonetwo<b>");  // unknown tags stay text
    EXPECT_EQ(markup.characters[6].link, -1);  // 和
}

}  // namespace
