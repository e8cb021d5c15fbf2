#include <gtest/gtest.h>


#include "Boot/Booter.h"
#include "Boot/CdnLayout.h"
#include "Boot/RSSMgr.h"
#include "boot/BootTestAccess.h"
#include "engine/app/Resources.h"
#include "engine/net/WebClient.h"
#include "engine/scene/GameObject.h"
#include "pack/BootPack.h"
#include "support/EngineTest.h"
#include "support/HttpTestServer.h"

using namespace Ostrin::RunTime::Boot;
using ostrin::test::BootTestAccess;
namespace fs = std::filesystem;

namespace {

class BootPackTest : public ostrin::test::EngineTest {
protected:
    BootPackTest() {
        ostrin::test::WriteTextFile(temp / "project/Assets/ui/root.prefab", R"({"name": "root"})");
        job.assets = temp / "project";
        job.description = R"({"bundles": [{"name": "ui", "files": ["Assets/ui"]}]})";
        job.cdn = temp / "cdn";
        ostrin::pack::ParseCodeVersion("1.2.3", job.record);
        job.record.resCode = 4;
        server.ServeFolder("/cdn", job.cdn);
        engine::Resources::SetRoot(temp / "res");
    }
    static std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

    ostrin::pack::BootPackJob job;
    ostrin::test::HttpTestServer server;
};

// What ostrin-pack writes is found at the addresses the build settings build, for an
// empty flag ("client//Android": a double slash in the address) and a named one.
TEST_F(BootPackTest, TheBuildSettingsAddressesFindWhatThePackToolWrites) {
    ostrin::test::WriteTextFile(temp / "res/ResourceServiceSettings.json",
              R"({"milestoneCode": 1, "releaseCode": 2, "debugCode": 3, "cdnRoot": ")" + server.Url("/cdn") + R"("})");
    Booter& booter = engine::GameObject::Create("Booter").AddComponent<Booter>();
    struct Case {
        const char* flag;
        bool debug;
    };
    for (const Case c : {Case{"", false}, Case{"", true}, Case{"F", false}}) {
        SCOPED_TRACE(std::string("flag '") + c.flag + "', debug " + (c.debug ? "on" : "off"));
        job.resFlag = c.flag;
        job.branch = c.debug ? "Debug" : "Release";
        job.record.resFlag = c.flag;
        ostrin::pack::Pack(job);
        BootTestAccess::ReceiveChannelConfig(RecordBinding::Json{{"resFlag", c.flag}});
        booter.isDebugMode = c.debug;

        const std::string versionUrl = RSSMgr::instance().curVersionURL();
        if (!*c.flag) EXPECT_NE(versionUrl.find("/cdn/client//Android/"), std::string::npos) << versionUrl;
        engine::WebClient client;
        EXPECT_EQ(Text(client.DownloadData(versionUrl)), job.record.ToJson());
        EXPECT_EQ(Text(client.DownloadData(RSSMgr::instance().curAssetsURL() + "/DefaultPackage.version")), "1.2.3.4");
        EXPECT_TRUE(fs::exists(ostrin::pack::PackageFolder(job) / "DefaultPackage.version"));
    }
    // On disk an empty flag is no folder of its own.
    EXPECT_TRUE(fs::exists(job.cdn / "client/Android/Release/Assets/1.2.3/DefaultPackage.version"));
    EXPECT_TRUE(fs::exists(job.cdn / "client/F/Android/Release/VersionInfo.json"));
}

TEST_F(BootPackTest, RefusesNegativeVersionsAndBadNames) {
    for (const char* text : {"-1.2.3", "1.-2.3", "1.2.-3", "+1.2.3", "1.2", "1.2.3.4", "1.2.3 ", "", "a.b.c",
                             "1.2.99999999999"}) {
        Ostrin::RunTime::Boot::VersionInfo record;
        EXPECT_THROW(ostrin::pack::ParseCodeVersion(text, record), std::invalid_argument) << text;
    }
    struct Case {
        const char* what;
        void (*spoil)(ostrin::pack::BootPackJob&);
    };
    const Case cases[] = {
        {"resource code", [](ostrin::pack::BootPackJob& j) { j.record.resCode = -1; }},
        {"code version", [](ostrin::pack::BootPackJob& j) { j.record.debugCode = -3; }},
        {"branch", [](ostrin::pack::BootPackJob& j) { j.branch = "Beta"; }},
        {"resource flag", [](ostrin::pack::BootPackJob& j) { j.resFlag = "../x"; }},
    };
    for (const auto& c : cases) {
        auto spoilt = job;
        c.spoil(spoilt);
        try {
            ostrin::pack::Pack(spoilt);
            ADD_FAILURE() << c.what << ": packed";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(fs::exists(job.cdn));
}

}  // namespace
