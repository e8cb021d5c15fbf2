
/*
 * Checks the boot texts: which language gets loaded, what a missing key or file leads to, how
 * placeholders are filled, and that the shipped tables are complete. A test stores a language
 * number in PlayerPrefs; Initialization reads it and replaces the table from a file under the
 * resource root, and Get and GetFormat answer from that table. The manager is a singleton, so the
 * fixture empties it before and after each of its tests.
 */
#include "Boot/BootLanguageMgr.h"
#include "engine/app/PlayerPrefs.h"
#include "engine/app/Resources.h"
#include "engine/text/CompositeFormat.h"
#include "support/EngineTest.h"

using namespace Ostrin::RunTime::Boot;
using ostrin::test::EngineTest;

namespace {

class BootLanguageMgrTest : public EngineTest {
protected:
    void SetUp() override {
        // The root must point at the temporary folder before a test loads anything. Only two
        // languages get a file here, which leaves 3 as one without.
        engine::Resources::SetRoot(temp / "res");
        Put("localization_chs.txt", "header\n1\t你好\n2\t{0} / {1}{n}\n");
        Put("localization_en.txt", "header\n1\thello\n");
        BootLanguageMgr::Instance().Release();
    }
    void TearDown() override { BootLanguageMgr::Instance().Release(); }
    void Put(const std::string& name, const std::string& content) {
        ostrin::test::WriteTextFile(temp / "res" / "languageTrans" / name, content);
    }
    // Changes the preference only; the loaded table stays until the next Initialization.
    static void StoreLanguage(int language) {
        engine::PlayerPrefs::SetInt(BootLanguageMgr::languageKey, language);
    }
    BootLanguageMgr& texts = BootLanguageMgr::Instance();
};

TEST_F(BootLanguageMgrTest, LoadsTheStoredLanguageAndChineseByDefault) {
    EXPECT_EQ(texts.Get(1), "ErrorLocalKey_1");  // nothing loaded yet
    texts.Initialization();
    EXPECT_EQ(BootLanguageMgr::curLangType, LanguageType::CHS);
    EXPECT_EQ(texts.Get(1), "你好");
    // Besides the numbered arguments, {n} in a stored text becomes a line break, so "{0} / {1}{n}"
    // with "1.0" and "" ends in a space and a newline.
    EXPECT_EQ(texts.GetFormat(2, {"1.0", ""}), "1.0 / \n");

    StoreLanguage(2);
    texts.Initialization();
    EXPECT_EQ(BootLanguageMgr::curLangType, LanguageType::EN);
    EXPECT_EQ(texts.Get(1), "hello");
    // Key 2 exists only in the Chinese file: a load replaces the whole table and does not fall
    // back to the earlier language.
    EXPECT_EQ(texts.Get(2), "ErrorLocalKey_2");  // the old table is gone
}

TEST_F(BootLanguageMgrTest, ALanguageWithoutFileKeepsTheTableAndReleaseEmptiesIt) {
    texts.Initialization();
    StoreLanguage(3);
    texts.Initialization();
    // The current language changes even though no file was found, so it can differ from the
    // language of the table still in use.
    EXPECT_EQ(static_cast<int>(BootLanguageMgr::curLangType), 3);
    EXPECT_EQ(texts.Get(1), "你好");

    texts.Release();
    EXPECT_EQ(texts.Get(1), "ErrorLocalKey_1");
    EXPECT_EQ(texts.Get(-40131563), "ErrorLocalKey_-40131563");
    // For a missing key the marker text comes back and the arguments are ignored.
    EXPECT_EQ(texts.GetFormat(-7, {"ignored"}), "ErrorLocalKey_-7");
    EXPECT_TRUE(log.entries().empty());
}

TEST(BootLanguageNames, FileNamesAndFolder) {
    EXPECT_EQ(BootLanguageMgr::LocalizeFileName(LanguageType::CHS), "localization_chs.txt");
    EXPECT_EQ(BootLanguageMgr::LocalizeFileName(LanguageType::CHT), "localization_cht.txt");
    EXPECT_EQ(BootLanguageMgr::LocalizeFileName(LanguageType::EN), "localization_en.txt");
    // A value without a name of its own puts its number into the file name, negative ones
    // included.
    EXPECT_EQ(BootLanguageMgr::LocalizeFileName(static_cast<LanguageType>(3)), "localization_3.txt");
    EXPECT_EQ(BootLanguageMgr::LocalizeFileName(static_cast<LanguageType>(-1)), "localization_-1.txt");
    EXPECT_EQ(BootLanguageMgr::OUTPUT_DIR_BOOT, "Assets/Resources/languageTrans/");
}

TEST(CompositeFormat, PlaceholdersAlignmentAndBraces) {
    const std::vector<std::string> args{"a", "资源", "\xF0\x9F\x98\x80"};
    // A positive width pads on the left, a negative one on the right. The emoji is four bytes but
    // two UTF-16 units, so width -3 adds one space. Blanks around the comma are accepted but not
    // before the index, and what follows a colon has no effect. In "{{{0}}}" the outer pairs
    // become single braces around the argument.
    const std::pair<const char*, const char*> cases[] = {
        {"{0}/{1}/{2}", "a/资源/\xF0\x9F\x98\x80"},
        {"{1}{0}{1}", "资源a资源"},
        {"[{0,3}][{0,-3}]", "[  a][a  ]"},
        {"[{1,4}][{2,-3}]", "[  资源][\xF0\x9F\x98\x80 ]"},  // widths count UTF-16 units
        {"[{0, -2}][{0 ,2}][{0:F2}][{1,3:x}]", "[a ][ a][a][ 资源]"},
        {"{{0}} {{{0}}}", "{0} {a}"},
        // Nothing fails: what is no placeholder of an argument stays as written.
        {"{3} {9999999} {-1} { 0} {a} {0", "{3} {9999999} {-1} { 0} {a} {0"},
        {"} { {0:{}", "} { {0:{}"},
        {"", ""},
    };
    for (auto [format, expected] : cases) EXPECT_EQ(engine::FormatComposite(format, args), expected) << format;
}

// The shipped text files: a header and every key the boot layer looks up, with the
// placeholders its callers fill.
TEST(BootLanguageFiles, EveryLanguageHasEveryKey) {
    // Each key is paired with the placeholders its text must contain in every language; further
    // ones in a text would go unnoticed.
    const std::pair<std::int32_t, std::vector<std::string>> keys[] = {
        {-366715712, {"{0}"}}, {-518024739, {"{0}", "{2}"}}, {-40131563, {}},  {-1120028180, {}},
        {-705928974, {}},      {-237164907, {}},             {-370496541, {}}, {-649337744, {}},
        {-1137160107, {"{0}"}}, {-1399218488, {}},           {-17564154, {}},  {-2122869710, {}},
        {-97516431, {}},       {-214243501, {}},             {-1854846155, {"{0}", "{1}", "{2}"}},
        {-531698270, {}},      {-816718174, {}},             {-1473173085, {}}, {-1742601830, {}},
    };
    // Reads the real files from the source tree, not copies in a temporary folder.
    engine::Resources::SetRoot(std::filesystem::path(OSTRIN_SOURCE_DIR) / "demo" / "resources");
    for (const char* language : {"chs", "cht", "en"}) {
        auto bytes = engine::Resources::LoadBytes(std::string("languageTrans/localization_") + language);
        ASSERT_TRUE(bytes) << language;
        const auto table = BootTextTable::Parse(std::move(*bytes));
        // Together with the lookup of each key below, the equal size also rules out extra keys in
        // a file.
        EXPECT_EQ(table.size(), std::size(keys)) << language;
        for (const auto& [key, placeholders] : keys) {
            auto text = table.Find(key);
            ASSERT_TRUE(text && !text->empty()) << language << " " << key;
            for (const auto& p : placeholders) EXPECT_NE(text->find(p), std::string_view::npos) << language << " " << key;
        }
    }
}

}  // namespace
