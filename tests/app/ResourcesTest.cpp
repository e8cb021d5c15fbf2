
/*
 * Checks lookup of resource files by name, binding of JSON files to records, overrides, and the
 * device and application state. SetUp writes a few files under the test's temp folder and makes
 * that the root, so lookups see only what the test put there. Names that are missing or refused
 * give empty results instead of exceptions, and a file that cannot be parsed is logged as well.
 */
#include "engine/app/Application.h"
#include "engine/app/Resources.h"
#include "support/EngineTest.h"
#include "engine/core/FileIo.h"

using namespace engine;
using ostrin::test::EngineTest;

namespace {

struct Settings {
    std::string Channel;
    int debugCode = 0;
};
// nlohmann::json finds this function by argument-dependent lookup, so it must stay in the
// namespace of Settings. Since at() throws for a missing key, both keys are required.
void from_json(const nlohmann::json& j, Settings& s) {
    j.at("Channel").get_to(s.Channel);
    j.at("debugCode").get_to(s.debugCode);
}

class ResourcesTest : public EngineTest {
protected:
    void SetUp() override {
        Resources::SetRoot(temp / "res");
        Put("languageTrans/localization_chs.txt", "header\n1\tA\n");
        Put("ResourceServiceSettings.json", R"({"Channel":"dev","debugCode":3})");
        // Stops where a value is due, so parsing fails although the file exists.
        Put("Broken.json", R"({"Channel":)");
        Put("logo.mp4", "video");
    }
    void Put(const std::string& name, const std::string& content) {
        auto path = temp / "res" / name;
        std::filesystem::create_directories(path.parent_path());
        engine::WriteFileBytes(path, content);
    }
};

TEST_F(ResourcesTest, NamesFindFilesWhateverTheirExtension) {
    EXPECT_EQ(Resources::LoadText("languageTrans/localization_chs"), "header\n1\tA\n");
    EXPECT_EQ(Resources::LoadBytes("logo.mp4")->size(), 5u);
    EXPECT_EQ(Resources::Find("logo")->filename(), "logo.mp4");
}

TEST_F(ResourcesTest, MissingOrEscapingNamesAnswerNone) {
    // "../res/logo" leads back to a file that exists, so it must be refused for its form and not
    // for want of a file.
    for (const char* name : {"nothing", "languageTrans/localization_xx", "../res/logo", "/etc/passwd", "", "a/./b"}) {
        EXPECT_FALSE(Resources::LoadBytes(name)) << name;
    }
}

TEST_F(ResourcesTest, RecordsBindFromJsonAndBadOnesAnswerNone) {
    auto settings = Resources::LoadRecord<Settings>("ResourceServiceSettings");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->Channel, "dev");
    EXPECT_EQ(settings->debugCode, 3);
    EXPECT_FALSE(Resources::LoadRecord<Settings>("Broken"));
    EXPECT_EQ(log.Count(LogType::Error, "Broken"), 1u);
    EXPECT_FALSE(Resources::LoadRecord<Settings>("Absent"));
}

TEST_F(ResourcesTest, AnOverrideReplacesTheFileOfThatName) {
    const std::string replaced = R"({"Channel":"staged","debugCode":7})";
    Resources::Override("ResourceServiceSettings", {replaced.begin(), replaced.end()});
    // The file on disk still says dev, so staged can only come from the override.
    EXPECT_EQ(Resources::LoadRecord<Settings>("ResourceServiceSettings")->Channel, "staged");
    EXPECT_EQ(Resources::LoadText("languageTrans/localization_chs"), "header\n1\tA\n");  // others untouched
}

TEST_F(ResourcesTest, ProfileDrivesDeviceInfoAndReachabilityIsLive) {
    profile.platform = RuntimePlatform::Android;
    profile.isMobilePlatform = true;
    profile.deviceModel = "Pixel";
    ApplyProfile();
    EXPECT_TRUE(Application::isMobilePlatform());
    EXPECT_EQ(SystemInfo::deviceModel(), "Pixel");
    // Set after the profile was applied and read back without applying it again.
    Application::SetInternetReachability(NetworkReachability::ReachableViaCarrierDataNetwork);
    EXPECT_EQ(Application::internetReachability(), NetworkReachability::ReachableViaCarrierDataNetwork);

    nlohmann::json j = profile;
    auto back = j.get<DeviceProfile>();
    EXPECT_EQ(back.platform, RuntimePlatform::Android);
    EXPECT_EQ(back.persistentDataPath, profile.persistentDataPath);

    // Opened addresses collect in static state, so they are cleared to let the whole list be
    // compared.
    Application::ClearOpenedUrls();
    Application::OpenURL("https://example.test/");
    EXPECT_EQ(Application::openedUrls(), std::vector<std::string>{"https://example.test/"});
    // Quit only records the request and the exit code; the test carries on after it.
    Application::Quit(3);
    EXPECT_TRUE(loop->quitRequested());
    EXPECT_EQ(loop->exitCode(), 3);
}

}  // namespace
