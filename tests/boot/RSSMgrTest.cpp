/*
 * Checks the settings record and the manager that hands it out: the code version, the binding from
 * JSON, the errors for a missing or malformed file, and the addresses built from the values. The
 * plain tests bind JSON text directly, while the fixture writes a settings file below a temporary
 * resource root and reads it through RSSMgr::instance(). A record that loaded stays in use until
 * it is forgotten, but a failed load is not kept, so a test can write a new file and simply ask
 * again. The addresses also depend on the channel configuration and on a living Booter, which the
 * address test brings in step by step.
 */
#include <chrono>

#include "Boot/Booter.h"
#include "Boot/RSSMgr.h"
#include "boot/BootTestAccess.h"
#include "engine/app/Resources.h"
#include "engine/scene/GameObject.h"
#include "support/EngineTest.h"
#include "engine/core/FileIo.h"

using namespace Ostrin::RunTime::Boot;
using ostrin::test::BootTestAccess;

namespace {

TEST(ResourceServiceSettings, CodeVersionNumberAndText) {
    struct Case {
        int milestone, release, debug;
        std::int32_t number;
        const char* text;
    };
    // The number is milestone * 1000000 + release * 1000 + debug, so 1, 2, 3 gives 1002003. A
    // release of 1000 carries into the milestone. 2148 * 1000000 = 2148000000 is above the 32-bit
    // limit of 2147483647 and comes out 4294967296 lower. The text joins the parts unchanged, so
    // it still tells 1.1000.0 from 2.0.0.
    const Case cases[] = {
        {1, 2, 3, 1002003, "1.2.3"},
        {1, 1000, 0, 2000000, "1.1000.0"},  // the same code version as 2.0.0
        {2, 0, 0, 2000000, "2.0.0"},
        {2148, 0, 0, -2146967296, "2148.0.0"},  // wraps around in 32 bits
        {0, 0, -1, -1, "0.0.-1"},
    };
    for (const auto& c : cases) {
        ResourceServiceSettings settings;
        settings.milestoneCode = c.milestone;
        settings.releaseCode = c.release;
        settings.debugCode = c.debug;
        EXPECT_EQ(settings.codeVersion(), c.number) << c.text;
        EXPECT_EQ(settings.codeVersionStr1(), c.text);
    }
}

TEST(ResourceServiceSettings, JsonKeysAreTheFieldNamesAndLeftOutKeysKeepDefaults) {
    // openBIReport is false here because its default is true; a true value would not show that the
    // key was read.
    const auto full = nlohmann::json::parse(R"({"logo": true, "milestoneCode": 1, "releaseCode": 2, "debugCode": 3,
        "Channel": "dev", "openBIReport": false, "buglyAndroidAppId": "b", "privacyURL_1": "p1", "privacyURL_2": "p2",
        "cdnRoot": "R", "bucket": "k", "endpoint": "e"})").get<ResourceServiceSettings>();
    EXPECT_TRUE(full.logo);
    EXPECT_EQ(full.codeVersionStr1(), "1.2.3");
    EXPECT_EQ(full.Channel, "dev");
    EXPECT_FALSE(full.openBIReport);
    EXPECT_EQ(full.privacyURL_2, "p2");
    EXPECT_EQ(full.cdnRoot, "R");
    EXPECT_EQ(full.endpoint, "e");
    const auto sparse = nlohmann::json::parse(R"({"Channel": "dev"})").get<ResourceServiceSettings>();
    EXPECT_TRUE(sparse.openBIReport);
    EXPECT_EQ(sparse.codeVersion(), 0);
}

TEST(ResourceServiceSettings, NullTextsReadAsNoneAndValuesThatDoNotFitNameTheirKey) {
    // The unknown key "extra" must not stop the binding.
    const auto nulls = nlohmann::json::parse(R"({"Channel": null, "cdnRoot": null, "privacyURL_1": null,
        "buglyAndroidAppId": null, "bucket": null, "endpoint": null, "privacyURL_2": "", "extra": [1]})")
                           .get<ResourceServiceSettings>();
    // These fields are optional texts, so the check is for the absence of a value, not for an
    // empty one.
    EXPECT_FALSE(nulls.Channel);
    EXPECT_FALSE(nulls.cdnRoot);
    EXPECT_FALSE(nulls.privacyURL_1);
    EXPECT_EQ(nulls.privacyURL_2, "");  // empty is not none

    // Whole-number and true/false fields refuse null, unlike the texts. 2147483648 is one more
    // than a 32-bit number can hold, so it must be refused and not wrapped.
    const std::pair<const char*, const char*> bad[] = {
        {R"({"debugCode": "3"})", "\"debugCode\" must be a 32-bit whole number, not string"},
        {R"({"milestoneCode": 1.5})", "\"milestoneCode\" must be a 32-bit whole number"},
        {R"({"releaseCode": 2147483648})", "\"releaseCode\" must be a 32-bit whole number"},
        {R"({"releaseCode": null})", "\"releaseCode\" must be a 32-bit whole number, not null"},
        {R"({"openBIReport": null})", "\"openBIReport\" must be true or false, not null"},
        {R"({"logo": 1})", "\"logo\" must be true or false, not number"},
        {R"({"Channel": 7})", "\"Channel\" must be a text or null, not number"},
        {R"({"cdnRoot": {}})", "\"cdnRoot\" must be a text or null, not object"},
        {R"([])", "must be a JSON object, not array"},
    };
    for (const auto& [json, reason] : bad) {
        SCOPED_TRACE(json);
        try {
            nlohmann::json::parse(json).get<ResourceServiceSettings>();
            ADD_FAILURE() << "bound";
        } catch (const std::invalid_argument& e) {
            // The reason is looked for anywhere in the message, so text before or after it does
            // not matter.
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
    // The lowest 32-bit value is still in range; together with the refused 2147483648 this pins
    // the range check at both ends.
    EXPECT_EQ(nlohmann::json::parse(R"({"debugCode": -2147483648})").get<ResourceServiceSettings>().debugCode,
              -2147483648);
}

// Points the resource root at an empty temporary folder. No settings file exists until a test
// writes one.
class RSSMgrTest : public ostrin::test::EngineTest {
protected:
    void SetUp() override {
        engine::Resources::SetRoot(temp / "res");
        std::filesystem::create_directories(temp / "res");
    }
    void WriteSettings(const std::string& json) { engine::WriteFileBytes(temp / "res" / "ResourceServiceSettings.json", json); }
    // The component belongs to its game object, so the returned reference is good only until that
    // object is destroyed.
    Booter& MakeBooter() { return engine::GameObject::Create("Booter").AddComponent<ostrin::test::HostBooter>(); }
};

TEST_F(RSSMgrTest, MissingSettingsRaiseAtEveryAccessUntilTheyExist) {
    // The second round shows that a failed first access leaves no half-made instance behind: the
    // load is tried again and raises the same error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            RSSMgr::instance();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "必要配置文件:ResourceServiceSettings.asset不存在，无法启动游戏");
        }
    }
    WriteSettings(R"({"Channel": "dev"})");
    EXPECT_EQ(RSSMgr::instance().channel(), "dev");
    EXPECT_TRUE(RSSMgr::instance().openBIReport());
}

TEST_F(RSSMgrTest, MalformedSettingsRaiseTheSameErrorSayingWhy) {
    // One case for each stage that can fail: a value of the wrong type, text that is not JSON, and
    // valid JSON that is not an object. Each round overwrites the file, which works because the
    // failed load before it was not kept.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"Channel": 7})", "\"Channel\" must be a text or null, not number"},
        {R"({"Channel": "dev",)", "parse error"},
        {R"("dev")", "must be a JSON object, not string"},
    };
    for (const auto& [json, reason] : cases) {
        SCOPED_TRACE(json);
        WriteSettings(json);
        try {
            RSSMgr::instance();
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            // A search from the end limited to position 0 can match only at the start, so this
            // tests the prefix.
            EXPECT_EQ(what.rfind("必要配置文件:ResourceServiceSettings.asset格式错误，无法启动游戏 (malformed: ", 0), 0u) << what;
            EXPECT_NE(what.find(reason), std::string::npos) << what;
        }
    }
    // A null channel is no fault: the record loads and the channel is none.
    WriteSettings(R"({"Channel": null, "cdnRoot": null, "milestoneCode": 1})");
    EXPECT_FALSE(RSSMgr::instance().channel());
    EXPECT_FALSE(RSSMgr::instance().cdnRoot());
    EXPECT_EQ(RSSMgr::instance().curAppsURL(), "/client//Android/Apps");  // a none root counts as empty
}

TEST_F(RSSMgrTest, AddressesFollowTheFlagAndTheDriversBranch) {
    WriteSettings(R"({"milestoneCode": 1, "releaseCode": 2, "debugCode": 3, "cdnRoot": "R", "Channel": "dev"})");
    // The same reference serves the whole test. The addresses are put together at each call, so
    // later changes to the flag, the mode and the driver show through it.
    RSSMgr& settings = RSSMgr::instance();
    Booter& booter = MakeBooter();
    ASSERT_EQ(Booter::instance(), &booter);

    // Before the channel configuration the flag segment is empty.
    EXPECT_EQ(settings.curAppsURL(), "R/client//Android/Apps");
    EXPECT_EQ(settings.curAssetsURL(), "R/client//Android/Release/Assets/1.2.3");

    BootTestAccess::ReceiveChannelConfig(RecordBinding::Json::parse(R"({"resFlag": "F"})"));
    EXPECT_EQ(settings.resFlag(), "F");
    const std::string prefix = "R/client/F/Android/Release/VersionInfo.json?v=";
    // Checks the fixed part of the address, then that the rest is exactly 18 digits, and returns
    // them as a number. The digit check matters because stoll would silently stop at a foreign
    // character. Eighteen digits fit in 64 bits.
    auto ticksOf = [&](const std::string& url) {
        EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
        const std::string ticks = url.substr(prefix.size());
        EXPECT_EQ(ticks.size(), 18u) << url;
        EXPECT_EQ(ticks.find_first_not_of("0123456789"), std::string::npos) << url;
        return std::stoll(ticks);
    };
    const auto ticks = ticksOf(settings.curVersionURL());
    const auto nowSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Ten million ticks make a second, and taking off 62135596800 moves the start of the count to
    // the Unix epoch. For example 638355968000000000 ticks are 63835596800 seconds, which is Unix
    // time 1700000000. Five seconds are allowed between the two clock readings.
    EXPECT_LE(std::abs(ticks / 10000000 - 62135596800 - nowSeconds), 5);
    EXPECT_GE(ticksOf(settings.curVersionURL()), ticks);  // only the tick count changes
    EXPECT_EQ(settings.curAppsURL(), "R/client/F/Android/Apps");
    EXPECT_EQ(settings.curAssetsURL(), "R/client/F/Android/Release/Assets/1.2.3");

    // The mode is read from the driver at each call, so only the Release segment turns into Debug.
    // The applications' folder has no such segment and stays as it was.
    booter.isDebugMode = true;
    EXPECT_EQ(booter.modeStr(), "Debug");
    EXPECT_EQ(settings.curVersionURL().rfind("R/client/F/Android/Debug/VersionInfo.json?v=", 0), 0u);
    EXPECT_EQ(settings.curAssetsURL(), "R/client/F/Android/Debug/Assets/1.2.3");
    EXPECT_EQ(settings.curAppsURL(), "R/client/F/Android/Apps");

    // The branch needs a driver; the applications' folder does not.
    engine::Object::DestroyImmediate(&booter.gameObject());
    EXPECT_EQ(Booter::instance(), nullptr);
    EXPECT_THROW(settings.curVersionURL(), std::logic_error);
    EXPECT_EQ(settings.curAppsURL(), "R/client/F/Android/Apps");
}

TEST_F(RSSMgrTest, SetChannelChangesOnlyTheLoadedRecord) {
    WriteSettings(R"({"Channel": "dev", "privacyURL_1": "p1", "privacyURL_2": "p2", "openBIReport": false})");
    // The change is made in memory. The settings file keeps "dev", which the last check relies on.
    RSSMgr::instance().SetChannel("other");
    EXPECT_EQ(RSSMgr::instance().channel(), "other");
    EXPECT_EQ(RSSMgr::instance().privacyURL_1(), "p1");
    EXPECT_EQ(RSSMgr::instance().privacyURL_2(), "p2");
    EXPECT_FALSE(RSSMgr::instance().openBIReport());
    // Drops the loaded record, so the next access reads the file again.
    BootTestAccess::ForgetSettings();  // the next start
    EXPECT_EQ(RSSMgr::instance().channel(), "dev");
}

TEST(DemoBuildSettings, TheShippedRecordLoads) {
    engine::Resources::SetRoot(std::filesystem::path(OSTRIN_SOURCE_DIR) / "demo" / "resources");
    auto settings = engine::Resources::LoadRecord<ResourceServiceSettings>("ResourceServiceSettings");
    // Stops the test here when nothing loaded, since the lines below dereference the result.
    ASSERT_TRUE(settings);
    // A text that is none is turned into an empty one first, so one check refuses both.
    EXPECT_FALSE(settings->Channel.value_or("").empty());
    EXPECT_FALSE(settings->cdnRoot.value_or("").empty());
}

}  // namespace
