
/*
 * Checks how PlayerPrefs keeps integers and strings across saves, reloads and damaged files.
 * Values that are set stay in memory until a save; Reload drops them and reads the file again, so
 * it stands in for a restart. Some tests write the file or its .tmp and .bak neighbours by hand to
 * leave the disk as a crash would, then check the value read and the errors logged.
 */
#include "engine/app/PlayerPrefs.h"
#include "support/EngineTest.h"
#include "engine/core/FileIo.h"

using namespace engine;
using ostrin::test::EngineTest;

namespace {

class PlayerPrefsTest : public EngineTest {
protected:
    void WriteRaw(const std::filesystem::path& path, const std::string& text) {
        // A test may write the file before any save has run, so the folder may not exist yet.
        std::filesystem::create_directories(path.parent_path());
        engine::WriteFileBytes(path, text);
    }
};

TEST_F(PlayerPrefsTest, ValuesSurviveSaveAndReload) {
    PlayerPrefs::SetInt("count", 42);
    PlayerPrefs::SetString("Language", "EN");
    PlayerPrefs::SetString("gone", "x");
    PlayerPrefs::DeleteKey("gone");
    PlayerPrefs::Save();
    PlayerPrefs::Reload();
    EXPECT_EQ(PlayerPrefs::GetInt("count"), 42);
    EXPECT_EQ(PlayerPrefs::GetString("Language"), "EN");
    EXPECT_FALSE(PlayerPrefs::HasKey("gone"));
    EXPECT_EQ(PlayerPrefs::GetInt("missing", 7), 7);
    EXPECT_EQ(PlayerPrefs::GetString("count", "d"), "d");  // kinds do not mix
}

// The worker's write of an earlier save may end after a later save on the main thread:
// it must not put the earlier values back.
TEST_F(PlayerPrefsTest, SaveOnAWorkerStoresTheValuesAndNeverUndoesALaterSave) {
    PlayerPrefs::SetString("LOCALTIONVERSION", "1.0");
    auto early = PlayerPrefs::SaveAsync();
    PlayerPrefs::SetString("LOCALTIONVERSION", "2.0");
    // This save does not wait for the worker, so the two writes may end in either order; the file
    // must hold 2.0 both ways.
    PlayerPrefs::Save();
    // Reloading earlier would prove nothing, because the worker's write could still come
    // afterwards.
    ASSERT_TRUE(loop->StepUntil([&] { return early.IsCompleted(); }));
    early.Result();
    PlayerPrefs::Reload();
    EXPECT_EQ(PlayerPrefs::GetString("LOCALTIONVERSION"), "2.0");

    // No later save follows this time, so 3.0 can reach the file only through the worker.
    PlayerPrefs::SetString("LOCALTIONVERSION", "3.0");
    auto late = PlayerPrefs::SaveAsync();
    ASSERT_TRUE(loop->StepUntil([&] { return late.IsCompleted(); }));
    late.Result();
    PlayerPrefs::Reload();
    EXPECT_EQ(PlayerPrefs::GetString("LOCALTIONVERSION"), "3.0");
    EXPECT_EQ(log.Count(LogType::Error), 0u);
}

TEST_F(PlayerPrefsTest, UnsavedValuesAreNotWritten) {
    PlayerPrefs::SetInt("a", 1);
    PlayerPrefs::Reload();
    EXPECT_FALSE(PlayerPrefs::HasKey("a"));
}

// A crash after the new copy was written but before it was renamed leaves the temp
// file behind; a crash between the two renames leaves only the previous copy.
TEST_F(PlayerPrefsTest, CrashBetweenWritingAndRenamingKeepsTheOldOrNewValue) {
    PlayerPrefs::SetString("LOCALTIONVERSION", "1.0");
    PlayerPrefs::Save();
    const auto file = PlayerPrefs::FilePath();

    WriteRaw(file.string() + ".tmp", R"({"ints":{},"strings":{"LOCALTIONVERSION":"2.)");
    PlayerPrefs::Reload();
    EXPECT_EQ(PlayerPrefs::GetString("LOCALTIONVERSION"), "1.0");

    PlayerPrefs::SetString("LOCALTIONVERSION", "2.0");
    PlayerPrefs::Save();
    // The rename replaces any older .bak, so with the main file gone 2.0 has to come from the
    // previous copy.
    std::filesystem::rename(file, file.string() + ".bak");  // the new copy not yet in place
    PlayerPrefs::Reload();
    EXPECT_EQ(PlayerPrefs::GetString("LOCALTIONVERSION"), "2.0");
}

TEST_F(PlayerPrefsTest, DamagedFileIsLoggedAndThePreviousCopyUsed) {
    PlayerPrefs::SetInt("level", 3);
    PlayerPrefs::Save();
    // The second save turns the file holding 3 into the previous copy, so damage to the main file
    // falls back to 3 and loses 4.
    PlayerPrefs::SetInt("level", 4);
    PlayerPrefs::Save();
    WriteRaw(PlayerPrefs::FilePath(), "{\"ints\": {\"lev");
    PlayerPrefs::Reload();
    EXPECT_EQ(PlayerPrefs::GetInt("level"), 3);
    EXPECT_EQ(log.Count(LogType::Error, "damaged"), 1u);
}

TEST_F(PlayerPrefsTest, TextsThatAreNotUtf8AreStoredRepairedAndLaterSavesGoOn) {
    // The byte FF never occurs in UTF-8, and C3 needs a continuation byte, which "(" is not. Each
    // becomes one U+FFFD (EF BF BD), and the "(" stays.
    PlayerPrefs::SetString("name", "ab\xFF\xC3(c");
    PlayerPrefs::SetInt("bad\xFEkey", 5);
    // One warning is for the value and one for the key; both come when the text is set, before any
    // save.
    EXPECT_EQ(log.Count(LogType::Warning, "not valid UTF-8"), 2u);
    EXPECT_NO_THROW(PlayerPrefs::Save());
    PlayerPrefs::SetString("after", "kept");
    PlayerPrefs::Save();
    PlayerPrefs::Reload();
    EXPECT_EQ(PlayerPrefs::GetString("name"), "ab\xEF\xBF\xBD\xEF\xBF\xBD(c");
    EXPECT_EQ(PlayerPrefs::GetInt("bad\xFEkey"), 5);  // found under its repaired form
    EXPECT_EQ(PlayerPrefs::GetString("after"), "kept");
    EXPECT_EQ(log.Count(LogType::Error), 0u);
}

TEST_F(PlayerPrefsTest, EntriesThatDoNotFitTheirKindAreLoggedAndSkipped) {
    // Both int32_t limits must load, while 3000000000 and -3000000000 lie beyond them. 1.5 has a
    // fraction, "7" is not converted to a number, nor 4 to a string.
    WriteRaw(PlayerPrefs::FilePath(), R"({"ints": {"huge": 1e300, "wide": 3000000000, "low": -3000000000,
        "half": 1.5, "text": "7", "max": 2147483647, "min": -2147483648},
        "strings": {"number": 4, "kept": "yes"}})");
    PlayerPrefs::Reload();
    EXPECT_EQ(PlayerPrefs::GetInt("max"), 2147483647);
    EXPECT_EQ(PlayerPrefs::GetInt("min"), -2147483648);
    EXPECT_EQ(PlayerPrefs::GetString("kept"), "yes");
    for (const char* key : {"huge", "wide", "low", "half", "text", "number"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(PlayerPrefs::HasKey(key));
        EXPECT_EQ(log.Count(LogType::Error, std::string("\"") + key + "\" is damaged"), 1u);
    }
}

TEST_F(PlayerPrefsTest, DeeplyNestedFileIsDamagedNotACrash) {
    PlayerPrefs::SetInt("level", 3);
    PlayerPrefs::Save();
    // Saving twice makes the previous copy hold level 3 as well, which the reload falls back to.
    PlayerPrefs::Save();
    // The brackets balance, so this is well-formed JSON and only the depth limit can refuse it. A
    // recursive parser without one could exhaust the stack.
    WriteRaw(PlayerPrefs::FilePath(), R"({"ints": {"level": )" + std::string(100000, '[') + std::string(100000, ']') + "}}");
    PlayerPrefs::Reload();
    EXPECT_EQ(PlayerPrefs::GetInt("level"), 3);
    EXPECT_EQ(log.Count(LogType::Error, "nests deeper than 128"), 1u);
}

}  // namespace
