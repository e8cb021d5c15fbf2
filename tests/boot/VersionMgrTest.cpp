#include <gtest/gtest.h>
#include <sstream>


#include "Boot/BootLanguageMgr.h"
#include "Boot/BootLibrary.h"
#include "Boot/BootUtil.h"
#include "Boot/BootWindow.h"
#include "Boot/Booter.h"
#include "Boot/CdnLayout.h"
#include "Boot/GameUpdateTipsWindow.h"
#include "Boot/RSSMgr.h"
#include "Boot/VersionMgr.h"
#include "boot/BootTestAccess.h"
#include "boot/SignedTestServers.h"
#include "engine/android/JavaBridge.h"
#include "engine/android/PackageInstaller.h"
#include "engine/app/PlayerPrefs.h"
#include "engine/app/Resources.h"
#include "engine/assets/AssetSystem.h"
#include "engine/core/FileIo.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneManager.h"
#include "engine/sdk/AppStore.h"
#include "engine/ui/Camera.h"
#include "engine/ui/EventSystem.h"
#include "pack/BootPack.h"
#include "support/EngineTest.h"
#include "loopback/LoopbackServer.h"

using namespace Ostrin::RunTime::Boot;
using ostrin::test::BiTestServer;
using ostrin::test::BootTestAccess;
using ostrin::loopback::Fault;
using ostrin::loopback::LoopbackServer;
namespace fs = std::filesystem;

namespace {

// A boot scene over the demo's built-in resources with build 1.2.3 pointing at a
// loopback CDN, the channel configuration (flag "F", analytics sink, update notice)
// received, and the version check's texts in the default language.
class VersionMgrTest : public ostrin::test::EngineTest {
protected:
    VersionMgrTest() {
        profile.identifier = "com.ostrin.game";
        ApplyProfile();
        fs::copy(fs::path(OSTRIN_SOURCE_DIR) / "demo" / "resources", temp / "res", fs::copy_options::recursive);
        ostrin::test::WriteTextFile(temp / "res" / "ResourceServiceSettings.json",
                                    R"({"milestoneCode": 1, "releaseCode": 2, "debugCode": 3, "Channel": "dev", "cdnRoot": ")" +
                                        cdn.Url("/cdn") + R"("})");
        Forget();
        engine::Resources::SetRoot(temp / "res");
        engine::android::JavaRuntime::Reset();
        engine::AppStore::Reset();
        BootLibrary::Register();
        BootLanguageMgr::Instance().Initialization();
        engine::SceneManager::LoadScene("Boot", [] {
            auto& ui = engine::GameObject::Create("UIRoot");
            engine::GameObject::Create("UICamera", &ui.transform()).AddComponent<engine::Camera>();
            engine::GameObject::Create("Booter").AddComponent<ostrin::test::HostBooter>();
        });
        BootWindow::instance().ShowWindow();
        BootTestAccess::ReceiveChannelConfig(
            {{"resFlag", "F"}, {"BiServer", bi.Url()}, {"UpdateNotice", cdn.Url("/notice")}});
        cdn.Serve("/notice", "新版本");
        cdn.ServeFolder("/cdn", temp / "cdn");
        job.assets = temp / "project";
        job.description = R"({"bundles": [{"name": "ui", "files": ["Assets/ui"]}, {"name": "big", "files": ["Assets/big"]}]})";
        job.cdn = temp / "cdn";
        job.resFlag = "F";
        job.record.resFlag = "F";
        WriteFile(temp / "project/Assets/ui/root.prefab", R"({"name": "root"})");
        WriteFile(temp / "project/Assets/big/level.bytes", std::string(64 * 1024, 'L'));
    }
    ~VersionMgrTest() override {
        engine::assets::AssetSystem::Destroy();
        Forget();
        engine::AppStore::Reset();
        engine::android::JavaRuntime::Reset();
    }
    static void Forget() {
        BootTestAccess::ForgetWindows();
        BootTestAccess::ForgetSettings();
        BootTestAccess::ForgetChannelConfig();
        BootTestAccess::ForgetBIReporter();
        BootTestAccess::ForgetStoreSdk();
    }
    static void WriteFile(const fs::path& path, const std::string& text) { ostrin::test::WriteTextFile(path, text); }
    // Packs the package and the version record of the given code version.
    void PackRecord(const std::string& codeVersion, int resCode = 4) {
        ostrin::pack::ParseCodeVersion(codeVersion, job.record);
        job.record.resCode = resCode;
        ostrin::pack::Pack(job);
    }
    std::string VersionRecordPath() const { return "/cdn/" + CdnLayout::VersionRecordPath("F", "Release"); }

    static ProgressBar& Bar() { return BootWindow::instance()._progressBar; }
    static std::string Text(std::int32_t key) { return BootLanguageMgr::Instance().Get(key); }
    static std::string Shown(const engine::Ref<engine::RichTextLabel>& label) { return label ? label->text() : "<gone>"; }

    // The analytics steps the sink received, in order.
    std::vector<int> Steps() const {
        std::vector<int> steps;
        for (const auto& seen : bi.seen()) {
            const auto body = RecordBinding::Json::parse(seen.request.body);
            if (body.value("event_name", "") != "base_001") continue;
            steps.push_back(RecordBinding::Json::parse(body.value("data", "{}")).value("step", 0));
        }
        return steps;
    }
    // Steps frames until the task ends (and the analytics sink has had time to hear
    // every report), answering what it answered.
    bool Finish(engine::Task<bool>& task, std::size_t reports) {
        EXPECT_TRUE(loop->StepUntil([&] { return task.IsCompleted() && bi.seen().size() >= reports; }));
        return task.IsCompleted() && task.Result();
    }
    static bool Click(const std::string& path) {
        engine::Transform* node = Booter::instance()->uiRoot->Find(path);
        return node && engine::EventSystem::Click(node->gameObject());
    }
    static bool Visible(const std::string& path) {
        engine::Transform* node = Booter::instance()->uiRoot->Find(path);
        return node && node->gameObject().activeInHierarchy();
    }
    static constexpr const char* kPrompt = "BootWindow/go_downloadTips";
    static constexpr const char* kNotice = "GameUpdateTipsWindow";
    // Answers the mobile-data prompt once it shows.
    bool AnswerPrompt(bool download) {
        if (!loop->StepUntil([] { return Visible(kPrompt); })) return false;
        return Click(std::string(kPrompt) + (download ? "/root_btn/btn_downLoad" : "/root_btn/btn_exit"));
    }

    LoopbackServer cdn;
    BiTestServer bi{"/report", true};
    ostrin::pack::BootPackJob job;
};

// No answer at all: series of five attempts 1 s apart with 5 s between series, each series
// on a fresh address, the status set at each series, the detail texts after each failure;
// then a good answer ends the routine with the record and its local copy.
TEST_F(VersionMgrTest, TheVersionRecordIsFetchedInSeriesOfFiveAttemptsWithoutEnd) {
    cdn.Serve(VersionRecordPath(), "", {.status = 503});
    std::vector<double> failureTimes;
    std::vector<std::string> details, statuses;
    auto update = VersionMgr::instance().DoUpdate(Bar());
    // Each attempt ends at once on the clock: the clock runs only through the pause that
    // follows a failure, 1 s after the first four of a series and 5 s after the fifth,
    // and stops there. A routine that waited longer would never try again; one that
    // waited less would fail before its time.
    const auto failures = [&] { return log.Count(engine::LogType::Error, "远程下载CNDVersion.json"); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (failureTimes.size() < 11 && std::chrono::steady_clock::now() < deadline) {
        if (failures() > failureTimes.size()) {
            failureTimes.push_back(loop->time());
            details.push_back(Shown(Bar().text_info));
            statuses.push_back(Shown(Bar().text_status));
        }
        const double resume =
            failureTimes.empty() ? 0 : failureTimes.back() + (failureTimes.size() % 5 == 0 ? 5.0 : 1.0);
        loop->Step(loop->time() + 0.25 <= resume + 1e-9 ? 0.25 : 0);
    }
    EXPECT_EQ(failureTimes, (std::vector<double>{0, 1, 2, 3, 4, 9, 10, 11, 12, 13, 18}));
    EXPECT_EQ(cdn.RequestCount(VersionRecordPath()), failureTimes.size());
    for (const auto& status : statuses) EXPECT_EQ(status, Text(-237164907));
    for (std::size_t i = 0; i < details.size(); ++i) {
        EXPECT_EQ(details[i], Text(i % 5 == 4 ? -649337744 : -370496541)) << "failure " << i;
    }
    EXPECT_EQ(log.Count(engine::LogType::Error, "远程下载CNDVersion.json 多次均失败,请检查网络并重启!"), 2u);
    EXPECT_TRUE(log.Contains("远程下载CNDVersion.json失败,尝试重试! "));
    // One address per series: the query differs between series, never within one.
    const auto requests = cdn.requests();
    std::vector<std::string> targets;
    for (const auto& r : requests) {
        if (r.target.starts_with(VersionRecordPath())) targets.push_back(r.target);
    }
    ASSERT_EQ(targets.size(), 11u);
    for (std::size_t i = 1; i < targets.size(); ++i) EXPECT_EQ(targets[i] == targets[i - 1], i % 5 != 0) << i;
    EXPECT_FALSE(VersionMgr::instance().removeVersion);

    // The CDN's record with a key more and some fewer: the local copy holds the eleven.
    cdn.Serve(VersionRecordPath(), R"({"milestoneCode": 1, "releaseCode": 2, "debugCode": 4, "extra": true})");
    ASSERT_TRUE(loop->StepUntil([&] { return VersionMgr::instance().removeVersion.has_value(); }));
    EXPECT_EQ(VersionMgr::instance().GetCodeVersionStr(), "1.2.4");
    EXPECT_EQ(engine::ReadFileText(profile.persistentDataPath / "VersionInfo.json"),
              R"({"channel":"","resFlag":"","milestoneCode":1,"releaseCode":2,"debugCode":4,"resCode":0,)"
              R"("bundleCode":1,"appUrl":"","apkMD5":"","apkSize":0,"apkDownMode":0})");
}

// Equal code versions on Wi-Fi: the package update downloads, steps 211 then 212, the
// resource notice shown and closed, the new version stored; a second run over the same
// cache finds nothing to download and reports no step.
TEST_F(VersionMgrTest, EqualVersionsBringThePackageUpToDateAndANewRunFindsNothingToDownload) {
    PackRecord("1.2.3");
    auto update = VersionMgr::instance().DoUpdate(Bar());
    ASSERT_TRUE(Finish(update, 2));
    EXPECT_TRUE(log.Contains("本地程序版本号:1002003  远程程序版本号:1002003"));
    EXPECT_EQ(Steps(), (std::vector<int>{211, 212}));
    EXPECT_EQ(cdn.RequestCount("/notice"), 1u);
    EXPECT_FALSE(Visible(kNotice));
    EXPECT_EQ(VersionMgr::instance().localVersion(), "1.2.3.4");
    EXPECT_EQ(Shown(Bar().text_status), Text(-97516431));
    EXPECT_EQ(Shown(Bar().text_percent), "100.00%");
    EXPECT_TRUE(log.Contains("[DefaultPackage] 初始化成功"));
    EXPECT_TRUE(log.Contains("远程资源地址:" + cdn.Url("/cdn/client/F/Android/Release/Assets/1.2.3")));

    // As a new start over the same cache.
    engine::assets::AssetSystem::Destroy();
    engine::assets::AssetSystem::Initialize();
    auto again = VersionMgr::instance().PackageDownload(Bar(), engine::assets::AssetSystem::CreatePackage("DefaultPackage"));
    loop->StepFrames(5);
    ASSERT_TRUE(Finish(again, 2));
    EXPECT_EQ(Steps(), (std::vector<int>{211, 212}));
    EXPECT_EQ(cdn.RequestCount("/notice"), 1u);
}

// On mobile data: declined, the answer is false after step 211 and the notice, with the
// version already stored; accepted after two failed attempts, the steps run 211, 213,
// 211, 213, 211, 212 and the player is asked three times.
TEST_F(VersionMgrTest, OnMobileDataThePlayerIsAskedInEveryAttempt) {
    profile.internetReachability = engine::NetworkReachability::ReachableViaCarrierDataNetwork;
    ApplyProfile();
    PackRecord("1.2.3");
    {
        SCOPED_TRACE("declined");
        auto update = VersionMgr::instance().DoUpdate(Bar());
        ASSERT_TRUE(AnswerPrompt(false));
        EXPECT_FALSE(Finish(update, 1));
        EXPECT_EQ(Steps(), (std::vector<int>{211}));
        EXPECT_TRUE(loop->StepUntil([] { return Visible(kNotice); }));
        EXPECT_EQ(VersionMgr::instance().localVersion(), "1.2.3.4");
    }
    // The quit button quits the application and lets go of the prompt: start afresh.
    BootWindow::instance().DestroyWindow();
    loop->Step(0);
    BootWindow::instance().ShowWindow();
    SCOPED_TRACE("two failed attempts");
    BootTestAccess::SetDownloadRetries(0);
    engine::assets::AssetSystem::Destroy();
    engine::assets::AssetSystem::Initialize();
    const std::string bigBundle = [&] {
        for (const auto& entry : fs::directory_iterator(ostrin::pack::PackageFolder(job))) {
            if (entry.file_size() > 60 * 1024) return entry.path().filename().string();
        }
        return std::string();
    }();
    ASSERT_FALSE(bigBundle.empty());
    const std::string bigPath = "/cdn/" + fs::relative(ostrin::pack::PackageFolder(job), job.cdn).generic_string() + "/" + bigBundle;
    cdn.Serve(bigPath, "", {.status = 500});
    const std::size_t noticesBefore = cdn.RequestCount("/notice");
    auto update = VersionMgr::instance().PackageDownload(Bar(), engine::assets::AssetSystem::CreatePackage("DefaultPackage"));
    const auto fileFailures = [&] { return log.Count(engine::LogType::Error, "补丁文件:" + bigBundle + " 下载失败，原因:"); };
    for (std::size_t prompt = 0; prompt < 3; ++prompt) {
        ASSERT_TRUE(AnswerPrompt(true)) << "prompt " << prompt;
        if (prompt == 2) break;
        ASSERT_TRUE(loop->StepUntil([&] { return fileFailures() == prompt + 1; })) << "attempt " << prompt;
        EXPECT_EQ(Shown(Bar().text_info), Text(-214243501));
        if (prompt == 1) cdn.ServeFile(bigPath, ostrin::pack::PackageFolder(job) / bigBundle);
    }
    ASSERT_TRUE(Finish(update, 7)) << ::testing::PrintToString(Steps());
    EXPECT_EQ(Steps(), (std::vector<int>{211, 211, 213, 211, 213, 211, 212}));
    EXPECT_EQ(fileFailures(), 2u);
    EXPECT_EQ(cdn.RequestCount("/notice"), noticesBefore + 1);  // the notice once
    EXPECT_FALSE(Visible(kNotice));
}

// A differing code version: step 200, the notice, then the stored package installed when
// its digest matches, the store's update flow otherwise; an answer of false either way.
TEST_F(VersionMgrTest, ADifferingVersionInstallsAMatchingStoredPackageOrStartsTheStoreFlow) {
    const std::string apk = "game-1.2.4.apk";
    WriteFile(profile.persistentDataPath / apk, "package bytes");
    const std::string digest = BootUtil::GetMD5HashFromFile((profile.persistentDataPath / apk).string());
    struct Case {
        const char* name;
        std::optional<std::string> appUrl;
        std::optional<std::string> apkMD5;
        bool installs;
    };
    const Case cases[] = {
        {"stored package, right digest", apk, digest, true},
        {"wrong digest", apk, std::string(32, '0'), false},
        {"upper-case digest", apk, [&] { std::string d = digest; for (auto& c : d) c = char(std::toupper(c)); return d; }(), false},
        {"no such file", "other.apk", digest, false},
        {"no appUrl", std::nullopt, digest, false},
        {"no apkMD5", apk, std::nullopt, false},
        {"leaves the folder", "../persistent/" + apk, digest, false},
        {"absolute path", (profile.persistentDataPath / apk).string(), digest, false},
        {"the folder itself", ".", digest, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loop->Step(0);  // the last case's notice goes at the end of a frame
        engine::PlayerPrefs::DeleteAll();
        engine::android::PackageInstaller::Forget();
        engine::AppStore::Reset();
        BootTestAccess::ForgetStoreSdk();
        BootTestAccess::ForgetBIReporter();
        BootTestAccess::ForgetWindows();
        job.record.appUrl = c.appUrl;
        job.record.apkMD5 = c.apkMD5;
        job.record.apkSize = 157286400;
        fs::remove_all(job.cdn);  // each row is a CDN of its own: a published record never changes
        PackRecord("1.2.4");
        const std::size_t reports = bi.seen().size();

        auto update = VersionMgr::instance().DoUpdate(Bar());
        ASSERT_TRUE(loop->StepUntil([] { return Visible("GameUpdateTipsWindow/Content/hGrid/btn_agree"); }));
        EXPECT_TRUE(log.Contains("发现新app版本，准备更新app文件..."));
        ASSERT_TRUE(Click("GameUpdateTipsWindow/Content/hGrid/btn_agree"));
        EXPECT_FALSE(Finish(update, reports + 2));
        // 200 at the new version, 201 from the notice's confirm button.
        const auto steps = Steps();
        EXPECT_EQ(std::vector<int>(steps.end() - 2, steps.end()), (std::vector<int>{200, 201}));
        EXPECT_EQ(Shown(Bar().text_status), BootLanguageMgr::Instance().GetFormat(-1137160107, {"150.00MB"}));

        const auto requests = engine::android::PackageInstaller::requests();
        if (c.installs) {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(fs::path(requests[0].packageFile), profile.persistentDataPath / apk);
            EXPECT_EQ(requests[0].authority, "com.ostrin.game.fileprovider");
            EXPECT_EQ(requests[0].contentUri, "content://com.ostrin.game.fileprovider/persistent/" + apk);
            EXPECT_EQ(requests[0].action, "android.intent.action.VIEW");
            EXPECT_EQ(requests[0].type, "application/vnd.android.package-archive");
            EXPECT_EQ(requests[0].flags, 0x10000001);
            EXPECT_EQ(VersionMgr::instance().localVersion(), "1.2.4");
            EXPECT_TRUE(engine::AppStore::updateFlows().empty());
        } else {
            EXPECT_TRUE(requests.empty());
            EXPECT_EQ(engine::AppStore::updateFlows().size(), 1u);
            EXPECT_EQ(VersionMgr::instance().localVersion(), "1.0");
        }
    }
    // The install request is also written where the player's user can see it.
    std::istringstream record(engine::ReadFileText(engine::android::PackageInstaller::RequestFile()));
    std::string line;
    ASSERT_TRUE(std::getline(record, line));
    EXPECT_NE(line.find("com.ostrin.game.fileprovider"), std::string::npos);
}

// An installer that cannot be started is only logged, with the error and a stack.
TEST_F(VersionMgrTest, AFailedInstallerStartIsLoggedAndStartsNothingElse) {
    const std::string apk = "game.apk";
    WriteFile(profile.persistentDataPath / apk, "package bytes");
    job.record.appUrl = apk;
    job.record.apkMD5 = BootUtil::GetMD5HashFromFile((profile.persistentDataPath / apk).string());
    PackRecord("1.2.4");
    engine::android::JavaRuntime::RemoveClass("androidx.core.content.FileProvider");
    auto update = VersionMgr::instance().DoUpdate(Bar());
    ASSERT_TRUE(loop->StepUntil([] { return Visible("GameUpdateTipsWindow/Content/hGrid/btn_agree"); }));
    ASSERT_TRUE(Click("GameUpdateTipsWindow/Content/hGrid/btn_agree"));
    EXPECT_FALSE(Finish(update, 2));
    EXPECT_TRUE(log.Contains("androidx.core.content.FileProvider"));
    EXPECT_TRUE(engine::android::PackageInstaller::requests().empty());
    EXPECT_TRUE(engine::AppStore::updateFlows().empty());
    EXPECT_EQ(VersionMgr::instance().localVersion(), "1.0");
}

// The progress report: percent from a 32-bit float, the bar, and the speed sampled when
// the seconds component of the time since the last sample reaches 1.
TEST_F(VersionMgrTest, TheProgressReportSamplesTheSpeedOnTheSecondsComponent) {
    struct Case {
        const char* name;
        double after;  // seconds since the previous report (or the reset)
        float progress;
        std::int64_t current;
        const char* percent;
        const char* speed;
    };
    const Case cases[] = {
        {"at once", 0.0, 0.123456f, 1000, "12.35%", ""},
        {"half a second later", 0.5, 0.25f, 2000, "25.00%", ""},
        {"one second after the reset", 0.6, 0.5f, 4096, "50.00%", "4.00KB/s"},
        {"fewer bytes than at the sample", 1.0, 0.5f, 1000, "50.00%", "0Byte/s"},
        {"60.5 s later: seconds component 0", 60.5, 0.75f, 900000, "75.00%", "0Byte/s"},
        {"61 s later: component 1", 1.0, 1.0f, 1000000, "100.00%", "975.59KB/s"},
    };
    BootTestAccess::ResetSpeedSample();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loop->Step(c.after);
        BootTestAccess::ReportDownloadProgress(Bar(), c.progress, 1048576, c.current);
        EXPECT_EQ(Shown(Bar().text_percent), c.percent);
        EXPECT_FLOAT_EQ(Bar().spr_bar->value(), c.progress);
        EXPECT_EQ(Shown(Bar().text_info),
                  BootLanguageMgr::Instance().GetFormat(
                      -1854846155, {BootUtil::ByteConversionGBMBKB(c.current), "1.00MB", c.speed}));
    }
}

}  // namespace
