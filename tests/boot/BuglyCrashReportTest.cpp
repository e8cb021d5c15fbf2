/*
 * Drives the crash report bridge against the emulated Java runtime and reads back the calls that
 * the emulated crash service recorded. Init looks up the Java objects, makes five service calls
 * and releases its references. Only after a successful Init do logged exceptions, exceptions
 * escaping a thread and user ids reach the service. The tests share process-wide state, namely the
 * bridge, the Java classes and the log, so the one that runs several cases resets the bridge and
 * the classes and compares log counts by difference.
 */
#include <thread>

#include "Boot/BuglyCrashReport.h"
#include "boot/BootServicesTest.h"
#include "engine/android/PlatformClasses.h"
#include "engine/core/FileIo.h"

using namespace Ostrin::RunTime::Boot;
using engine::CrashReportService;
using engine::android::JavaArgs;
using engine::android::JavaInstance;
using engine::android::JavaRuntime;
using engine::android::JavaValue;

namespace game {
// The type sits in a named namespace because its qualified name, game::LoadError, is what the
// report must carry; in the unnamed namespace below, the name would differ.
struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
}  // namespace game

namespace {

// The order matters: tests compare the whole list and also use its length as the number of calls
// before any report.
const std::vector<std::string> kInitCalls = {"initCrashReport", "setAppVersion", "setAppChannel", "setAppPackage",
                                             "setCollectPrivacyInfo"};

// std::get throws when the argument holds another type, so a wrong argument type fails the test
// too.
std::string Text(const JavaValue& value) { return std::get<std::string>(value); }

class BuglyCrashReportTest : public ostrin::test::BootServicesTest {
protected:
    // The base constructor has already written the settings and installed the service. The version
    // and identifier set here come back as arguments of setAppVersion and setAppPackage.
    BuglyCrashReportTest() {
        profile.version = "2.0.1";
        profile.identifier = "com.ostrin.game";
        profile.isDebugBuild = true;
        ApplyProfile();
    }
    // Keeps the recorded order and leaves out the calls made by Init, so tests can count reports
    // from zero.
    std::vector<CrashReportService::Call> Posts() const {
        std::vector<CrashReportService::Call> posts;
        for (auto& call : CrashReportService::calls()) {
            if (call.method == "postException") posts.push_back(call);
        }
        return posts;
    }
};

TEST_F(BuglyCrashReportTest, InitCallsTheServiceInOrderAndReleasesInReverse) {
    BuglyCrashReport::Init();
    const auto calls = CrashReportService::calls();
    // This has to stop the test on a mismatch, because the lines below index the five calls
    // directly.
    ASSERT_EQ(CrashReportService::methodNames(), kInitCalls);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].method);
        EXPECT_EQ(engine::android::JavaTypeName(calls[i].args.at(0)), engine::android::ContextClassName);
    }
    EXPECT_EQ(Text(calls[0].args[1]), "0123456789");
    EXPECT_EQ(std::get<bool>(calls[0].args[2]), true);
    EXPECT_EQ(Text(calls[1].args[1]), "2.0.1");
    // The channel comes from the build settings resource that the base fixture wrote.
    EXPECT_EQ(Text(calls[2].args[1]), "dev");
    EXPECT_EQ(Text(calls[3].args[1]), "com.ostrin.game");
    EXPECT_EQ(std::get<bool>(calls[4].args[1]), true);
    // References are taken in the order player class, activity, context, crash service class, and
    // released from the last to the first.
    EXPECT_EQ(JavaRuntime::releasedReferences(),
              (std::vector<std::string>{"class " + std::string(BuglyCrashReport::CrashReportClass),
                                        std::string(engine::android::ContextClassName),
                                        std::string(engine::android::ActivityClassName),
                                        "class " + std::string(engine::android::PlayerClassName)}));
    EXPECT_EQ(log.Count(engine::LogType::Log, "[Bugly] CrashReport initialized"), 1u);

    // A second Init calls nothing and installs no second pair of hooks.
    BuglyCrashReport::Init();
    EXPECT_EQ(CrashReportService::calls().size(), kInitCalls.size());
    engine::Log::Write(engine::LogType::Exception, "NullReference in Update", "at Game.Update()");
    // Two pairs of hooks would have posted the same exception twice.
    EXPECT_EQ(Posts().size(), 1u);
}

TEST_F(BuglyCrashReportTest, WithoutBuildSettingsTheChannelIsEmpty) {
    // The file is removed before Init, and the missing setting must neither stop the sequence nor
    // drop the channel call.
    std::filesystem::remove(temp / "res" / "ResourceServiceSettings.json");
    BuglyCrashReport::Init();
    ASSERT_EQ(CrashReportService::methodNames(), kInitCalls);
    EXPECT_EQ(Text(CrashReportService::calls()[2].args[1]), "");
}

TEST_F(BuglyCrashReportTest, AFailingStepStopsTheRestAndLeavesTheBridgeOff) {
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::size_t callsMade;
        std::size_t released;
    };
    // The release count shows how far Init got: 0 without the player class, 2 once it holds that
    // class and the activity, 3 with the context, 4 with the service class as well. Whatever was
    // taken is released even on failure. Without setAppPackage, three calls have already been
    // made: initCrashReport, setAppVersion and setAppChannel.
    const Case cases[] = {
        {"no player class", [] { JavaRuntime::RemoveClass(engine::android::PlayerClassName); }, 0, 0},
        {"no context", [] { JavaRuntime::RemoveMethod(engine::android::ActivityClassName, "getApplicationContext"); }, 0, 2},
        {"no crash service", [] { JavaRuntime::RemoveClass(BuglyCrashReport::CrashReportClass); }, 0, 3},
        {"initCrashReport throws",
         [] {
             // Works on a copy of the installed class, so its other methods stay as they were. The
             // replacement throws without recording anything, hence 0 calls.
             auto definition = *JavaRuntime::FindClass(BuglyCrashReport::CrashReportClass);
             definition.staticMethods["initCrashReport"] = [](const JavaArgs&) -> JavaValue {
                 throw engine::android::JavaException("java.lang.IllegalStateException: no network");
             };
             JavaRuntime::DefineClass(std::move(definition));
         },
         0, 4},
        {"no setAppPackage", [] { JavaRuntime::RemoveMethod(BuglyCrashReport::CrashReportClass, "setAppPackage"); }, 3, 4},
        {"no app id setting", [this] { WriteResource("BuildCredentials", "{}"); }, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a working setup: bridge forgotten, Java classes installed anew,
        // credentials restored after a case that emptied them. breakIt has to come last, or the
        // installation would repair what it broke.
        ostrin::test::BootTestAccess::ForgetCrashBridge();
        JavaRuntime::Reset();
        CrashReportService::Install();
        WriteResource("BuildCredentials", R"({"buglyAndroidAppId": "0123456789"})");
        c.breakIt();
        // The log keeps the messages of earlier cases, so only the difference belongs to this one.
        const auto errorsBefore = log.Count(engine::LogType::Error, "[Bugly] Init failed: ");
        BuglyCrashReport::Init();
        EXPECT_EQ(log.Count(engine::LogType::Error, "[Bugly] Init failed: ") - errorsBefore, 1u);
        EXPECT_EQ(CrashReportService::calls().size(), c.callsMade);
        EXPECT_EQ(JavaRuntime::releaseCount(), c.released);

        // Off: nothing is reported, no user id set; a later Init runs the whole sequence.
        engine::Log::Write(engine::LogType::Exception, "boom");
        BuglyCrashReport::SetUserId("u1");
        EXPECT_EQ(CrashReportService::calls().size(), c.callsMade);
        // The bridge is deliberately not forgotten here: a failed Init must leave it ready to try
        // again by itself.
        JavaRuntime::Reset();
        CrashReportService::Install();
        WriteResource("BuildCredentials", R"({"buglyAndroidAppId": "0123456789"})");
        BuglyCrashReport::Init();
        EXPECT_EQ(CrashReportService::methodNames(), kInitCalls);
    }
    EXPECT_FALSE(log.Contains("0123456789"));  // the app id is never logged
}

TEST_F(BuglyCrashReportTest, LoggedExceptionsAreReportedOtherKindsAreNot) {
    BuglyCrashReport::Init();
    engine::Log::Error("an error");
    engine::Log::Warning("a warning");
    engine::Log::Assert("an assert");
    engine::Log::Info("a log line");
    EXPECT_TRUE(Posts().empty());
    engine::Log::Write(engine::LogType::Exception, "NullReference in Update", "at Game.Update()");
    const auto posts = Posts();
    ASSERT_EQ(posts.size(), 1u);
    ASSERT_EQ(posts[0].args.size(), 5u);
    EXPECT_EQ(std::get<std::int32_t>(posts[0].args[0]), 4);
    // A log message carries no exception type, so this fixed name stands in for it; an exception
    // object is reported under its own type name.
    EXPECT_EQ(Text(posts[0].args[1]), "OstrinException");
    EXPECT_EQ(Text(posts[0].args[2]), "NullReference in Update");
    EXPECT_EQ(Text(posts[0].args[3]), "at Game.Update()");
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(posts[0].args[4]));

    const std::string report = engine::ReadFileText(CrashReportService::ReportFile());
    ASSERT_NE(report.find('\n'), std::string::npos) << report;
    // Only the first line of the report file is parsed, as one JSON object.
    EXPECT_EQ(nlohmann::json::parse(report.substr(0, report.find('\n')))["reason"], "NullReference in Update");
}

TEST_F(BuglyCrashReportTest, AnExceptionEscapingAWorkerThreadIsReportedFromThatThread) {
    BuglyCrashReport::Init();
    std::thread::id worker;
    std::thread thread([&] {
        // Written by the worker and read only after join, so the two threads do not race on it.
        worker = std::this_thread::get_id();
        // Guard keeps the exception from leaving the thread function, which would end the process
        // through std::terminate.
        engine::UnhandledExceptions::Guard([] { throw game::LoadError("bundle missing"); });
    });
    thread.join();
    loop->StepFrames(2);  // log messages of other threads may be handed to the main thread
    bool found = false;
    for (const auto& post : Posts()) {
        // Posts under another name are skipped, so the test does not depend on how many others
        // there are.
        if (Text(post.args[1]) != "game::LoadError") continue;
        found = true;
        EXPECT_EQ(Text(post.args[2]), "bundle missing");
        EXPECT_EQ(std::get<std::int32_t>(post.args[0]), 4);
        // The report is made on the failing thread itself, not handed over to the main thread.
        EXPECT_EQ(post.thread, worker);
    }
    EXPECT_TRUE(found);
    // Something that is not an exception object is ignored.
    engine::UnhandledExceptions::Raise(std::make_exception_ptr(42));
}

TEST_F(BuglyCrashReportTest, UserIdIsSetOnlyAfterInitAndFailuresAreLogged) {
    BuglyCrashReport::SetUserId("u1");
    EXPECT_TRUE(CrashReportService::calls().empty());
    BuglyCrashReport::Init();
    // An empty id is dropped without a call or an error, which is why only one call is added
    // below.
    BuglyCrashReport::SetUserId("");
    BuglyCrashReport::SetUserId("u1");
    const auto calls = CrashReportService::calls();
    ASSERT_EQ(calls.size(), kInitCalls.size() + 1);
    EXPECT_EQ(calls.back().method, "setUserId");
    // Unlike the calls made by Init, this one takes no context, only the id.
    EXPECT_EQ(calls.back().args, JavaArgs{JavaValue(std::string("u1"))});
    EXPECT_EQ(log.Count(engine::LogType::Error), 0u);

    // The method disappears after a successful Init, so the failure arises inside SetUserId, which
    // logs it and does not throw.
    JavaRuntime::RemoveMethod(BuglyCrashReport::CrashReportClass, "setUserId");
    BuglyCrashReport::SetUserId("u2");
    EXPECT_EQ(log.Count(engine::LogType::Error, "[Bugly] SetUserId failed: java.lang.NoSuchMethodError"), 1u);

    // A failing report is logged as an error, which does not come back as a report.
    JavaRuntime::RemoveMethod(BuglyCrashReport::CrashReportClass, "postException");
    engine::Log::Write(engine::LogType::Exception, "boom");
    EXPECT_EQ(log.Count(engine::LogType::Error, "[Bugly] ReportScriptException failed: "), 1u);
}

}  // namespace
