/*
 * Checks how analytics reports are built, signed, sent, retried and logged, against a loopback
 * server that records each request. A test names the server through the channel configuration,
 * calls Track, and then steps the loop until the server has seen the request or the log holds the
 * expected line. Failures are followed through the "[BI]" log lines, which also tell the fixture
 * when a retry pause began. That lets the clock run during pauses and stand still during network
 * traffic, so the timing checks do not depend on the speed of the machine.
 */
#include "Boot/BIReporter/BIDef.h"
#include "Boot/BIReporter/BiHttpAuth.h"
#include "Boot/BIReporter/JsonBIReporter.h"
#include "Boot/GameStep.h"
#include "boot/BootServicesTest.h"
#include "boot/SignedTestServers.h"

using namespace Ostrin::RunTime::Boot;
using Json = RecordBinding::Json;
using ostrin::test::BiTestServer;
using ostrin::test::BootTestAccess;
using ostrin::loopback::LoopbackServer;

namespace {

class JsonBIReporterTest : public ostrin::test::BootServicesTest {
protected:
    JsonBIReporterTest() {
        profile.operatingSystem = "Android OS 13 / API-33 \"T\"";
        profile.deviceUniqueIdentifier = "dev-1";
        profile.deviceModel = "Pixel é";
        profile.version = "1.2.3";
        profile.identifier = "com.ostrin.game";
        profile.internetReachability = engine::NetworkReachability::ReachableViaCarrierDataNetwork;
        profile.processorType = "ARM64";
        profile.processorCount = 8;
        profile.graphicsDeviceName = "Adreno 730";
        profile.graphicsDeviceType = "Vulkan";
        profile.systemMemorySize = 7680;
        ApplyProfile();
        // The credentials are static state, so they are cleared on both sides of a test. A set
        // left behind would change the headers and the key of the next test's requests.
        BiHttpAuth::Clear();
        retryHook = engine::Log::AddMessageHook([this](const std::string& text, const std::string&, engine::LogType) {
            // Time is taken as the retry line is logged, because that is the moment from which
            // InRetryPause counts its second.
            if (text.starts_with("[BI] Report retry")) lastRetryAt = loop->unscaledTime();
        });
    }
    ~JsonBIReporterTest() override {
        // The hook captures this, so it has to go before the fixture does; a later log message
        // would otherwise reach a destroyed object.
        engine::Log::RemoveMessageHook(retryHook);
        BiHttpAuth::Clear();
    }

    void UseServer(const std::string& url) {
        // The address is pasted into the JSON text without escaping, so it must not hold a quote
        // or a backslash.
        BootTestAccess::ReceiveChannelConfig(Json::parse(R"({"BiServer": ")" + url + R"("})"));
    }
    static std::size_t BiLines(const ostrin::test::LogCapture& log) {
        std::size_t n = 0;
        for (const auto& e : log.entries()) n += e.text.starts_with("[BI] ");
        return n;
    }
    bool LastBiLineIsRetry() const {
        // The search runs from the newest entry and stops at the first "[BI]" line, so messages of
        // other parts in between do not matter. With no such line the answer is false and the
        // clock stays still.
        for (auto it = log.entries().rbegin(); it != log.entries().rend(); ++it) {
            if (it->text.starts_with("[BI] ")) return it->text.starts_with("[BI] Report retry");
        }
        return false;
    }
    // The clock runs through a retry pause of one real second and stops where the next
    // attempt is due, so that the network round trips cost no time.
    bool InRetryPause() const { return LastBiLineIsRetry() && loop->unscaledTime() < lastRetryAt + 1.0; }

    engine::Log::HookId retryHook = 0;
    // Unscaled time, since the pause is measured in real seconds and must not shrink or grow with
    // the game's speed.
    double lastRetryAt = 0;

    BiTestServer bi;
};

TEST(BIReporterParts, PayloadLabelAndRetryRule) {
    EXPECT_EQ(Json(GameStep{100}).dump(), R"({"step":100})");
    EXPECT_EQ(Json(GameStep{-7}).dump(), R"({"step":-7})");

    struct LabelCase {
        const char* body;
        const char* label;
    };
    // An object gives its event and scope, empty when absent, and its data only when that is not
    // empty. What cannot be read this way is shown as raw text after "body=": null, an array,
    // broken JSON, or an event_name that is itself an object.
    const LabelCase labels[] = {
        {R"({"event_name":"base_001","scope":"device","data":"{\"step\":100}"})", R"(event=base_001, scope=device, data={"step":100})"},
        {R"({"event_name":"e","scope":"s","data":""})", "event=e, scope=s"},
        {R"({"scope":"s"})", "event=, scope=s"},
        {"null", "body=null"},
        {"[1,2]", "body=[1,2]"},
        {"{broken", "body={broken"},
        {R"({"event_name":5})", "event=5, scope="},  // a number reads as its text
        {R"({"event_name":{}})", R"(body={"event_name":{}})"},
    };
    for (const auto& c : labels) EXPECT_EQ(BootTestAccess::FormatBiDataLabel(c.body), c.label) << c.body;

    using engine::WebRequestResult;
    struct RetryCase {
        WebRequestResult result;
        const char* error;
        bool retry;
    };
    // A connection error is retried whatever its text. The other results need the word "timeout"
    // in the error, in any letter case and on any line: "upstream TIMEOUT" counts, "time out" with
    // a space does not.
    const RetryCase retries[] = {
        {WebRequestResult::ConnectionError, "", true},
        {WebRequestResult::ConnectionError, "Connection refused", true},
        {WebRequestResult::ProtocolError, "", false},
        {WebRequestResult::ProtocolError, "HTTP/1.1 504 Gateway Timeout", true},
        {WebRequestResult::ProtocolError, "HTTP/1.1 500\nupstream TIMEOUT", true},
        {WebRequestResult::ProtocolError, "HTTP/1.1 500 Internal Server Error\ntime out", false},
        {WebRequestResult::DataProcessingError, "write timeout", true},
        {WebRequestResult::DataProcessingError, "disk full", false},
    };
    for (const auto& c : retries) EXPECT_EQ(BootTestAccess::IsRetryableFailure(c.result, c.error), c.retry) << c.error;
}

// The props object expected for the profile set in the fixture's constructor. It is compared as
// text, so the order of the fields and the escaping count: the quotes around T are escaped and the
// é is sent as it is. Some values are joined from two fields or given a unit, such as ARM64 and 8
// to "ARM64+8" and 7680 to "7680MB".
constexpr const char* kProps =
    R"("props":{"os":"Android OS 13 / API-33 \"T\"","os_family":"Android","device_id":"dev-1","device_model":"Pixel é",)"
    R"("app_version":"1.2.3","network_type":"Mobile","channel":"dev","lib":"com.ostrin.game","lib_version":"1.2.3",)"
    R"("distinct_id":"dev-1","CPUInfo":"ARM64+8","GPUInfo":"Adreno 730+Vulkan","SystemMemorySize":"7680MB"})";

TEST_F(JsonBIReporterTest, TheBodyIsSentByteForByteWithSignedHeadersInOrder) {
    UseServer(bi.Url("/report?b=2&a=x%20y"));
    auto& reporter = JsonBIReporter::Instance();
    reporter.Track(BIDef::event_gameStart, BIDef::scope_gameStep, GameStep{100});
    // Without a payload the body has no "data" field at all, as the second expected body shows.
    reporter.Track("custom", "user");
    ASSERT_TRUE(loop->StepUntil([&] { return bi.seen().size() == 2; }));
    const auto seen = bi.seen();
    std::vector<std::string> bodies;
    for (const auto& s : seen) {
        EXPECT_TRUE(s.signatureValid);
        EXPECT_EQ(s.request.method, "POST");
        EXPECT_EQ(s.headerOrder, (std::vector<std::string>{"Content-Type", "X-BI-Token", "X-Token", "X-Timestamp", "X-Sign"}));
        EXPECT_EQ(s.request.Header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(s.request.Header("X-BI-Token"), "T0ken0123456789abcdefABCDEF01234");
        // No credentials were set, so X-Token is empty, yet it is still sent and keeps its place
        // in the header order.
        EXPECT_EQ(s.request.Header("X-Token"), "");
        // The signed text sorts the query by key and encodes the address as written, without
        // decoding it first: the % of x%20y becomes %25, which gives x%2520y.
        EXPECT_EQ(s.canonical, "/report?a=x%2520y&b=2");
        bodies.push_back(s.request.body);
    }
    std::sort(bodies.begin(), bodies.end());  // two reports may arrive in any order
    // After sorting, "base_001" stands before "custom", so the two indices are fixed. The data
    // field is a string that itself holds JSON, hence the escaped quotes inside it.
    EXPECT_EQ(bodies[0], std::string(R"({"event_name":"base_001","scope":"device",)") + kProps + R"(,"data":"{\"step\":100}"})");
    EXPECT_EQ(bodies[1], std::string(R"({"event_name":"custom","scope":"user",)") + kProps + "}");
    EXPECT_EQ(BiLines(log), 0u);  // success is not logged
}

TEST_F(JsonBIReporterTest, NonesAreLeftOutAndCredentialsSignEachAttempt) {
    // A null channel drops the "channel" property, and the empty biToken in the next file drops
    // the X-BI-Token header.
    WriteResource("ResourceServiceSettings", R"({"Channel": null})");
    WriteResource("BuildCredentials", R"({"biToken": ""})");
    UseServer(bi.Url());
    auto key = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    BiHttpAuth::SetCredentials("tok", key);
    bi.ExpectKey(*key);
    auto& reporter = JsonBIReporter::Instance();
    // Clearing the id drops "distinct_id" from the props; in the test above, where it is left
    // alone, it equals the device id.
    reporter.SetDistinctId(std::nullopt);
    reporter.Track("base_001", "device", GameStep{211});
    ASSERT_TRUE(loop->StepUntil([&] { return bi.seen().size() == 1; }));
    const auto first = bi.seen()[0];
    EXPECT_TRUE(first.signatureValid);
    EXPECT_EQ(first.headerOrder, (std::vector<std::string>{"Content-Type", "X-Token", "X-Timestamp", "X-Sign"}));
    EXPECT_EQ(first.request.Header("X-Token"), "tok");
    const auto body = Json::parse(first.request.body);
    EXPECT_FALSE(body["props"].contains("channel"));
    EXPECT_FALSE(body["props"].contains("distinct_id"));
    EXPECT_EQ(body["data"], R"({"step":211})");

    // A key the server does not expect: refused, and a refusal is not retried.
    (*key)[0] = 99;  // the stored array itself is used
    // The first key byte is now 99 while the server still expects 1. The signature fails without
    // another SetCredentials call, so signing reads the shared array at the time of each attempt.
    reporter.Track("base_001", "device", GameStep{212});
    // The give-up line is logged once the decision against a retry has been made, so the request
    // count below is final. Waiting for the request alone could miss a later retry.
    ASSERT_TRUE(loop->StepUntil([&] { return log.Count(engine::LogType::Error, "[BI] Report give up") == 1; }));
    EXPECT_FALSE(bi.seen()[1].signatureValid);
    EXPECT_EQ(bi.seen().size(), 2u);
    EXPECT_TRUE(log.Contains("attempts=1/3, result=ProtocolError"));
}

TEST_F(JsonBIReporterTest, ReportingOffDoesNothingAtAll) {
    WriteResource("ResourceServiceSettings", R"({"Channel": "dev", "openBIReport": false})");
    UseServer(bi.Url());
    const auto logged = log.entries().size();
    JsonBIReporter::Instance().Track("base_001", "device", GameStep{100});
    JsonBIReporter::Instance().Track("base_001", "device");
    // Nothing can be waited for when nothing should happen, so 30 frames give a stray request the
    // time to arrive.
    loop->StepFrames(30);
    EXPECT_EQ(bi.seen().size(), 0u);
    EXPECT_EQ(log.entries().size(), logged);
}

TEST_F(JsonBIReporterTest, WithoutAnAnalyticsServerReportsAreSkippedUntilTheConfigurationNamesOne) {
    auto& reporter = JsonBIReporter::Instance();
    reporter.Track("base_001", "device", GameStep{100});
    EXPECT_EQ(log.Count(engine::LogType::Warning, "[BI] Report skipped: BiServer url is empty"), 1u);
    UseServer(bi.Url());
    reporter.Track("base_001", "device", GameStep{200});
    ASSERT_TRUE(loop->StepUntil([&] { return bi.seen().size() == 1; }));
    EXPECT_EQ(reporter.biUrl, bi.Url());
    // The first request the server sees carries step 200, so the report made without an address
    // was dropped and not queued for later.
    EXPECT_EQ(Json::parse(bi.seen()[0].request.body)["data"], R"({"step":200})");
}

TEST_F(JsonBIReporterTest, OnlyConnectionErrorsAndTimeoutTextsAreRetried) {
    // The field requests counts attempts including the first, so a case expects one retry line
    // fewer: 3 requests go with 2 retry lines and 1 give-up line.
    struct Case {
        const char* name;
        int status;
        const char* body;
        std::size_t requests;
    };
    const Case cases[] = {
        {"500 without timeout", 500, "oops", 1},
        {"504 with Timeout in the body", 504, "upstream TimeOut", 3},
        {"400 empty", 400, "", 1},
    };
    UseServer(bi.Url());
    auto& reporter = JsonBIReporter::Instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bi.Script({{c.status, c.body}});
        // The server and the log keep what the earlier cases left, so each case compares the
        // growth of the counts and not their totals.
        const auto before = bi.seen().size();
        const auto retriesBefore = log.Count(engine::LogType::Warning, "[BI] Report retry");
        const auto giveUpsBefore = log.Count(engine::LogType::Error, "[BI] Report give up");
        reporter.Track("base_001", "device", GameStep{213});
        ASSERT_TRUE(StepClockOnlyWhile([&] { return log.Count(engine::LogType::Error, "[BI] Report give up") > giveUpsBefore; },
                                       [&] { return InRetryPause(); }));
        EXPECT_EQ(bi.seen().size() - before, c.requests);
        EXPECT_EQ(log.Count(engine::LogType::Warning, "[BI] Report retry") - retriesBefore, c.requests - 1);
        const std::string expected = "[BI] Report give up: event=base_001, scope=device, data={\"step\":213}, attempts=" +
                                     std::to_string(c.requests) + "/3, result=ProtocolError";
        EXPECT_TRUE(log.Contains(expected)) << expected;
        EXPECT_TRUE(log.Contains("code=" + std::to_string(c.status) + ", response=" + c.body + ", url=" + bi.Url() +
                                 ", body={\"event_name\":\"base_001\""));
    }
}

TEST_F(JsonBIReporterTest, AnUnreachableServerGetsThreeAttemptsOneRealSecondApart) {
    int closedPort;
    {
        // The server lives only for this block. It supplies a port number that was free a moment
        // ago, and once it is destroyed nobody listens there, so connecting fails.
        LoopbackServer gone;
        closedPort = gone.port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort) + "/report";
    UseServer(url);
    // At half speed one real second is half a second of game time, which separates a pause counted
    // in unscaled time from one counted in scaled time.
    loop->SetTimeScale(0.5);
    std::vector<std::pair<double, double>> failures;  // unscaled and scaled time of each
    const auto hook = engine::Log::AddMessageHook([&](const std::string& text, const std::string&, engine::LogType) {
        // The prefix matches retry and give-up lines alike, so three attempts leave three entries:
        // retry 1/3, retry 2/3 and the give-up.
        if (text.starts_with("[BI] Report")) failures.emplace_back(loop->unscaledTime(), loop->time());
    });
    JsonBIReporter::Instance().Track("base_001", "device", GameStep{100});
    const bool ended = StepClockOnlyWhile([&] { return failures.size() == 3; }, [&] { return InRetryPause(); });
    // The hook refers to locals of this test, so it is removed before the assertion below, which
    // may leave the function early.
    engine::Log::RemoveMessageHook(hook);
    ASSERT_TRUE(ended);
    for (std::size_t i = 1; i < failures.size(); ++i) {
        // The small tolerance absorbs rounding. The pause can end only on a frame, so the next
        // line allows one and a half frames at 60 per second more, up to 1.025 seconds.
        EXPECT_GE(failures[i].first - failures[i - 1].first, 1.0 - 1e-9);
        EXPECT_LT(failures[i].first - failures[i - 1].first, 1.0 + 1.5 / 60);
        EXPECT_LT(failures[i].second - failures[i - 1].second, 0.6);  // half as much game time
    }
    EXPECT_EQ(log.Count(engine::LogType::Warning, "[BI] Report retry 1/3: event=base_001, scope=device, data={\"step\":100}, "
                                                  "result=ConnectionError"),
              1u);
    EXPECT_EQ(log.Count(engine::LogType::Warning, "[BI] Report retry 2/3"), 1u);
    EXPECT_EQ(log.Count(engine::LogType::Error, "attempts=3/3, result=ConnectionError"), 1u);

    // A report still in its pause when the loop ends goes with the loop.
    JsonBIReporter::Instance().Track("base_001", "device", GameStep{211});
    // The previous report ended with a give-up line, so a retry line as the newest one belongs to
    // this report. The clock is never allowed to run, which keeps the report inside its pause.
    ASSERT_TRUE(StepClockOnlyWhile([&] { return LastBiLineIsRetry(); }, [] { return false; }));
    loop.reset();
}

}  // namespace
