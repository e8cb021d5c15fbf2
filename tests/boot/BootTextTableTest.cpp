/*
 * Feeds small in-memory files to the boot text table's parser and looks the keys up again.
 * ParseText turns a string into a table, and Text copies one lookup into an optional, so that a
 * missing key and an empty text stay distinct. The first line of a file is a header and yields no
 * entry, so inputs that expect entries start with a line to be skipped.
 */
#include <map>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "Boot/BootTextTable.h"

using Ostrin::RunTime::Boot::BootTextTable;

namespace {

BootTextTable ParseText(const std::string& text) { return BootTextTable::Parse({text.begin(), text.end()}); }

std::optional<std::string> Text(const BootTextTable& table, std::int32_t key) {
    auto found = table.Find(key);
    return found ? std::optional<std::string>(*found) : std::nullopt;
}

TEST(BootTextTable, MarkAndCarriageReturnsGiveTheSameTable) {
    // Eight lines leave four entries: the header, the empty line, the line without a tab and the
    // second line for key 1 add none. Key -2 shows that only the first tab separates, key 3 that a
    // text may be empty.
    const std::string lines[] = {"header", "1\tone", "-2\ttwo\tand more", "3\t", "", "bad line", "1\tnot first", "4\tlast"};
    std::string plain, windows = "\xEF\xBB\xBF";
    for (const auto& line : lines) {
        plain += line + "\n";
        windows += line + "\r\n";
    }
    const auto a = ParseText(plain), b = ParseText(windows);
    EXPECT_EQ(a.size(), 4u);
    EXPECT_EQ(b.size(), 4u);
    for (std::int32_t key : {1, -2, 3, 4}) EXPECT_EQ(Text(a, key), Text(b, key)) << key;
    EXPECT_EQ(Text(b, -2), "two\tand more");
    EXPECT_EQ(Text(b, 3), "");
}

TEST(BootTextTable, FilesWithoutLinesAfterTheHeaderAreEmpty) {
    // A first line counts as the header even when it looks like an entry.
    for (const std::string text : {"", "\xEF\xBB\xBF", "1\tonly a header", "header\n", "\xEF\xBB\xBFheader\r\n", "h\n\n\r\n"}) {
        EXPECT_EQ(ParseText(text).size(), 0u) << text;
    }
    EXPECT_EQ(ParseText("\xEF\xBB\n5\tx").size(), 1u);  // a partial mark is header text
}

struct LineCase {
    std::string lines;  // after the header line
    std::int32_t key;
    // Without a value the key must be absent; key is then the number a laxer parser would have
    // stored.
    std::optional<std::string> text;
};

TEST(BootTextTable, KeysTextsAndEscapesLineByLine) {
    // Keys wrap modulo 2^32: 4254835733 - 4294967296 = -40131563.
    const LineCase cases[] = {
        // Key syntax, with 32-bit wrap-around.
        {"+7\tA", 7, "A"},
        {"-0\tZ", 0, "Z"},
        {"007\tB", 7, "B"},
        {"4294967295\tX", -1, "X"},
        {"4254835733\tX", -40131563, "X"},
        {"2147483648\tX", -2147483648, "X"},
        {"-2147483648\tX", -2147483648, "X"},
        {"-4294967297\tX", -1, "X"},
        {"10000000000000000000005\tX", -1304428539, "X"},  // no limit on the digits
        {"7 \tA", 7, std::nullopt},
        {" 7\tA", 7, std::nullopt},
        {"+\tA", 0, std::nullopt},
        {"-\tA", 0, std::nullopt},
        {"\tA", 0, std::nullopt},
        {"7a\tA", 7, std::nullopt},
        {"+-7\tA", -7, std::nullopt},
        {"7", 7, std::nullopt},
        // Lines and texts.
        {"1\tfirst\n1\tsecond", 1, "first"},
        {"x\n1\tlast line without LF", 1, "last line without LF"},
        {"1\ta\rb\r\r", 1, "a\rb\r"},  // only the one CR before the line end goes
        {"1\t\t", 1, "\t"},
        // Escapes: only {t}, {r} and {n}, anywhere in the text.
        {"1\tend{n}", 1, "end\n"},
        {"1\t{t}{r}{n}", 1, "\t\r\n"},
        {"1\t{N}{0}{T}{1:F2}{nn}", 1, "{N}{0}{T}{1:F2}{nn}"},
        {"1\t{{n}}", 1, "{\n}"},
        {"1\ta{n", 1, "a{n"},
        {"1\ta{", 1, "a{"},
        {"1\t{资}", 1, "{资}"},
        // Invalid UTF-8 is replaced, never rejected.
        {"1\ta\xFF" "b", 1, "a\xEF\xBF\xBD" "b"},
        {"1\t\xE4\xB8{n}", 1, "\xEF\xBF\xBD\n"},
        {"1\t\xC0\x80", 1, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"1\t\xED\xA0\x80", 1, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"1\t\xF0\x9F\x98", 1, "\xEF\xBF\xBD"},                          // a cut four-byte character
        {"1\t\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        const auto table = ParseText("header\n" + c.lines);
        EXPECT_EQ(Text(table, c.key), c.text) << c.lines;
    }
}

TEST(BootTextTable, ManyKeysAllFoundWithTheFirstLineOfEachWinning) {
    // The fixed seed gives the same keys in each run, so a failure can be repeated.
    std::mt19937 random(5);
    std::map<std::int32_t, std::string> expected;
    std::string file = "header\r\n";
    for (int i = 0; i < 20000; ++i) {
        // Few distinct keys at the start so that repeats are common, then any key.
        const auto key = static_cast<std::int32_t>(i < 2000 ? random() % 500 : random());
        const std::string text = "text " + std::to_string(i) + (i % 7 ? "" : "{n}");
        file += std::to_string(key) + "\t" + text + (i % 3 ? "\n" : "\r\n");
        std::string stored = text;
        // The closing {n} is three characters long and is stored as one line feed.
        if (i % 7 == 0) stored.replace(stored.size() - 3, 3, "\n");
        // emplace ignores a key that is already there, which mirrors the rule that the first line
        // wins.
        expected.emplace(key, stored);
    }
    const auto table = ParseText(file);
    EXPECT_EQ(table.size(), expected.size());
    for (const auto& [key, text] : expected) ASSERT_EQ(Text(table, key), text) << key;
    // The early keys end at 499, but a later random key may hit one of these, hence the check
    // against expected.
    for (std::int32_t missing : {500, 501, -1}) {
        if (!expected.count(missing)) {
            EXPECT_FALSE(table.Find(missing)) << missing;
        }
    }
}

}  // namespace
