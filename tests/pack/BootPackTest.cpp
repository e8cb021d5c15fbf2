#include <gtest/gtest.h>


#include "Boot/Booter.h"
#include "Boot/CdnLayout.h"
#include "Boot/RSSMgr.h"
#include "boot/BootTestAccess.h"
#include "engine/app/Resources.h"
#include "engine/core/FileIo.h"
#include "engine/net/WebClient.h"
#include "engine/scene/GameObject.h"
#include "pack/BootPack.h"
#include "support/EngineTest.h"
#include "loopback/LoopbackServer.h"

using namespace Ostrin::RunTime::Boot;
using ostrin::test::BootTestAccess;
namespace fs = std::filesystem;

namespace {

class BootPackTest : public ostrin::test::EngineTest {
protected:
    BootPackTest() {
        // Description entries are relative to job.assets, so "Assets/ui" means project/Assets/ui
        // and takes in this prefab.
        ostrin::test::WriteTextFile(temp / "project/Assets/ui/root.prefab", R"({"name": "root"})");
        job.assets = temp / "project";
        job.description = R"({"bundles": [{"name": "ui", "files": ["Assets/ui"]}]})";
        job.cdn = temp / "cdn";
        // Code version and resource code are set separately and joined when published: 1.2.3 with
        // resCode 4 becomes 1.2.3.4.
        ostrin::pack::ParseCodeVersion("1.2.3", job.record);
        job.record.resCode = 4;
        // The folder does not exist yet; the first successful Pack creates it under the address
        // already being served.
        server.ServeFolder("/cdn", job.cdn);
        engine::Resources::SetRoot(temp / "res");
    }
    static std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

    ostrin::pack::BootPackJob job;
    ostrin::loopback::LoopbackServer server;
};

// What ostrin-pack writes is found at the addresses the build settings build, for an
// empty flag ("client//Android": a double slash in the address) and a named one.
TEST_F(BootPackTest, TheBuildSettingsAddressesFindWhatThePackToolWrites) {
    // The server's address is known only at run time, so the settings are put together here. Their
    // three codes repeat the record's 1.2.3, because the assets address must lead to the folder
    // Assets/1.2.3.
    ostrin::test::WriteTextFile(temp / "res/ResourceServiceSettings.json",
              R"({"milestoneCode": 1, "releaseCode": 2, "debugCode": 3, "cdnRoot": ")" + server.Url("/cdn") + R"("})");
    Booter& booter = engine::GameObject::Create("Booter").AddComponent<ostrin::test::HostBooter>();
    struct Case {
        const char* flag;
        bool debug;
    };
    // The three cases share one CDN folder without refusing each other, since branch and flag lead
    // to separate subfolders.
    for (const Case c : {Case{"", false}, Case{"", true}, Case{"F", false}}) {
        SCOPED_TRACE(std::string("flag '") + c.flag + "', debug " + (c.debug ? "on" : "off"));
        job.resFlag = c.flag;
        job.branch = c.debug ? "Debug" : "Release";
        // The flag has to agree in three places: the job's for the folder, the record's for the
        // published JSON, and the channel config's for the address the game builds.
        job.record.resFlag = c.flag;
        ostrin::pack::Pack(job);
        BootTestAccess::ReceiveChannelConfig(RecordBinding::Json{{"resFlag", c.flag}});
        booter.isDebugMode = c.debug;

        const std::string versionUrl = RSSMgr::instance().curVersionURL();
        // An empty flag leaves its slash behind in the address. The download below shows that the
        // server still finds the file, although the folder on disk is client/Android.
        if (!*c.flag) {
            EXPECT_NE(versionUrl.find("/cdn/client//Android/"), std::string::npos) << versionUrl;
        }
        engine::WebClient client;
        EXPECT_EQ(Text(client.DownloadData(versionUrl)), job.record.ToJson());
        EXPECT_EQ(Text(client.DownloadData(RSSMgr::instance().curAssetsURL() + "/DefaultPackage.version")), "1.2.3.4");
        EXPECT_TRUE(fs::exists(ostrin::pack::PackageFolder(job) / "DefaultPackage.version"));
    }
    // On disk an empty flag is no folder of its own.
    EXPECT_TRUE(fs::exists(job.cdn / "client/Android/Release/Assets/1.2.3/DefaultPackage.version"));
    EXPECT_TRUE(fs::exists(job.cdn / "client/F/Android/Release/VersionInfo.json"));
}

// Covers both gates: ParseCodeVersion for the text form, and Pack for values put straight into the
// job. The error's subject must be the option a user would have to correct.
TEST_F(BootPackTest, RefusesNegativeVersionsAndBadNames) {
    // The texts cover signs, too few and too many parts, a trailing space, empty text, letters,
    // and a last part too large for a 32-bit integer.
    for (const char* text : {"-1.2.3", "1.-2.3", "1.2.-3", "+1.2.3", "1.2", "1.2.3.4", "1.2.3 ", "", "a.b.c",
                             "1.2.99999999999"}) {
        Ostrin::RunTime::Boot::VersionInfo record;
        try {
            ostrin::pack::ParseCodeVersion(text, record);
            ADD_FAILURE() << text << ": taken";
        } catch (const engine::assets::PackError& e) {
            EXPECT_EQ(e.subject(), "--code-version") << text;
        }
    }
    struct Case {
        const char* option;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*spoil)(ostrin::pack::BootPackJob&);
    };
    // Setting debugCode directly bypasses ParseCodeVersion, so Pack must check the number itself.
    // It still blames --code-version, since debugCode is the third part of that option's value.
    const Case cases[] = {
        {"--res-code", [](ostrin::pack::BootPackJob& j) { j.record.resCode = -1; }},
        {"--code-version", [](ostrin::pack::BootPackJob& j) { j.record.debugCode = -3; }},
        {"--branch", [](ostrin::pack::BootPackJob& j) { j.branch = "Beta"; }},
        {"--res-flag", [](ostrin::pack::BootPackJob& j) { j.resFlag = "../x"; }},
    };
    for (const auto& c : cases) {
        // Spoiling a copy keeps the faults apart: each job has exactly one, so the subject can't
        // come from an earlier case.
        auto spoilt = job;
        c.spoil(spoilt);
        try {
            ostrin::pack::Pack(spoilt);
            ADD_FAILURE() << c.option << ": packed";
        } catch (const engine::assets::PackError& e) {
            EXPECT_EQ(e.subject(), c.option) << e.what();
        }
    }
    EXPECT_FALSE(fs::exists(job.cdn));
}

// The whole description is checked before a byte is written, and each error names its
// place: the description (with line and column for a syntax error) or the entry.
TEST_F(BootPackTest, DescriptionErrorsNameTheirPlaceAndWriteNothing) {
    // A link inside the asset folder that points out of it. The last case names it directly; the
    // sound bundles list root.prefab rather than the folder, which now contains the link.
    ostrin::test::WriteTextFile(temp / "outside/secret.txt", "secret");
    fs::create_symlink(temp / "outside/secret.txt", temp / "project/Assets/ui/secret.txt");
    // Only a label for messages here; the description itself is passed as text and no pack.json is
    // written.
    job.descriptionSource = "pack.json";
    // The syntax error sits at the second comma: in the second line, two spaces, {"name": and "ui"
    // with its comma fill columns 1 to 16, so the stray comma is column 17, reported as 2:17.
    const std::pair<const char*, const char*> cases[] = {
        {"{\"bundles\": [\n  {\"name\": \"ui\",, }]}", "pack.json:2:17: syntax error"},
        {R"({"bundle": []})", "pack.json: the pack description has an unknown key \"bundle\""},
        {R"({"bundles": [{"name": "ui", "file": ["Assets/ui"]}]})",
         "pack.json: bundle 0 (\"ui\") has an unknown key \"file\""},
        // The first bundle is sound: the second one's fault still stops the run before writing.
        {R"({"bundles": [{"name": "ok", "files": ["Assets/ui/root.prefab"]}, {"name": "b", "files": ["Assets/gone"]}]})",
         "Assets/gone: no such file or folder in the asset folder"},
        {R"({"bundles": [{"name": "ok", "files": ["Assets/ui/root.prefab"]}, {"name": "b", "files": ["Assets/ui/secret.txt"]}]})",
         "Assets/ui/secret.txt: leads outside the asset folder through a link"},
    };
    for (const auto& [description, error] : cases) {
        SCOPED_TRACE(description);
        job.description = description;
        try {
            ostrin::pack::Pack(job);
            ADD_FAILURE() << "packed";
        } catch (const engine::assets::PackError& e) {
            // Compares just the start of the message, so text after the expected part does not
            // matter.
            EXPECT_EQ(std::string(e.what()).substr(0, std::string(error).size()), error) << e.what();
        }
        EXPECT_FALSE(fs::exists(job.cdn));
    }
}

// A published version never changes and the tree never goes back: every refusal leaves
// the version record and the package's version file as they were, and says how to go on.
TEST_F(BootPackTest, PublishedVersionsNeverChangeNorGoBack) {
    ostrin::pack::Pack(job);
    const fs::path record = job.cdn / CdnLayout::VersionRecordPath("", "Release");
    const fs::path versionFile = ostrin::pack::PackageFolder(job) / "DefaultPackage.version";
    const std::string publishedRecord = engine::ReadFileText(record);
    // Equal text would not reveal a file rewritten with the same content; the write time does.
    const auto published = fs::last_write_time(versionFile);

    // The same content again: nothing is written.
    EXPECT_TRUE(ostrin::pack::Pack(job).unchanged);
    EXPECT_EQ(fs::last_write_time(versionFile), published);

    struct Case {
        const char* what;
        // Gets a copy of the job and the temp folder. The first case edits the asset on disk, the
        // others edit the copy.
        void (*change)(ostrin::pack::BootPackJob&, const fs::path& temp);
        const char* error;
    };
    const Case cases[] = {
        {"changed asset", [](auto&, const fs::path& t) { ostrin::test::WriteTextFile(t / "project/Assets/ui/root.prefab", R"({"name": "new"})"); },
         "is published already with other content (bundle \"ui\" differs); to publish a change, pack it as a new version: --res-code 5"},
        {"another record", [](auto& j, const fs::path&) { j.record.channel = "other"; },
         "is published already with another record; to publish a change, pack it as a new version: --res-code 5"},
        {"another tag", [](auto& j, const fs::path&) { j.description = R"({"bundles": [{"name": "ui", "files": ["Assets/ui"], "tags": ["t"]}]})"; },
         "its bundles are the same, but not its manifest"},
        {"lower resource code", [](auto& j, const fs::path&) { j.record.resCode = 3; }, "publishes 1.2.3.4; 1.2.3.3 would go backwards"},
        {"lower code version", [](auto& j, const fs::path&) { j.record.debugCode = 2; j.record.resCode = 9; },
         "publishes 1.2.3.4; 1.2.2.9 would go backwards"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the first case's edit on disk, which copying the job can't; otherwise later cases
        // would also differ in content.
        ostrin::test::WriteTextFile(temp / "project/Assets/ui/root.prefab", R"({"name": "root"})");
        auto changed = job;
        c.change(changed, temp.path());
        try {
            ostrin::pack::Pack(changed);
            ADD_FAILURE() << "packed";
        } catch (const engine::assets::PackError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        EXPECT_EQ(engine::ReadFileText(record), publishedRecord);
        EXPECT_EQ(engine::ReadFileText(versionFile), "1.2.3.4");
        EXPECT_EQ(fs::last_write_time(versionFile), published);
    }

    // The way forward: a new resource code publishes the change.
    ostrin::test::WriteTextFile(temp / "project/Assets/ui/root.prefab", R"({"name": "new"})");
    job.record.resCode = 5;
    EXPECT_FALSE(ostrin::pack::Pack(job).unchanged);
    // The path was worked out while resCode was 4 and still holds: the package folder is named
    // after 1.2.3, and only the text inside moves on to 1.2.3.5.
    EXPECT_EQ(engine::ReadFileText(versionFile), "1.2.3.5");
    EXPECT_EQ(VersionInfo::FromJson(engine::ReadFileText(record)).resCode, 5);
}

}  // namespace
