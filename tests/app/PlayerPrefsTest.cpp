
#include "engine/app/PlayerPrefs.h"
#include "support/EngineTest.h"
#include "engine/core/FileIo.h"

using namespace engine;
using ostrin::test::EngineTest;

namespace {

class PlayerPrefsTest : public EngineTest {
protected:
    void WriteRaw(const std::filesystem::path& path, const std::string& text) {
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
    std::filesystem::rename(file, file.string() + ".bak");  // the new copy not yet in place
    PlayerPrefs::Reload();
    EXPECT_EQ(PlayerPrefs::GetString("LOCALTIONVERSION"), "2.0");
}

TEST_F(PlayerPrefsTest, DamagedFileIsLoggedAndThePreviousCopyUsed) {
    PlayerPrefs::SetInt("level", 3);
    PlayerPrefs::Save();
    PlayerPrefs::SetInt("level", 4);
    PlayerPrefs::Save();
    WriteRaw(PlayerPrefs::FilePath(), "{\"ints\": {\"lev");
    PlayerPrefs::Reload();
    EXPECT_EQ(PlayerPrefs::GetInt("level"), 3);
    EXPECT_EQ(log.Count(LogType::Error, "damaged"), 1u);
}

}  // namespace
