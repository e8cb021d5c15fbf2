/*
 * Loads the channel configuration from local test servers and checks the getters that read the
 * result. A load sends a canonical request with signed headers, judges the answer by its shape,
 * then binds it to the typed record. The tests script the server's answers, step the game loop
 * until the load ends and inspect the ChannelInfo singleton, the log and the status texts. HTTP
 * failures and error answers are retried after a pause in game time, whereas an answer that is no
 * object or does not bind ends the load with an exception. The getter tests skip the network and
 * bind JSON directly.
 */
#include "Boot/BootLanguageMgr.h"
#include "Boot/Booter.h"
#include "support/PortLock.h"
#include "Boot/ChannelInfo.h"
#include "Boot/StoreSdk.h"
#include "boot/BootServicesTest.h"
#include "engine/net/HttpSettings.h"
#include "engine/scene/GameObject.h"
#include "boot/SignedTestServers.h"

using namespace Ostrin::RunTime::Boot;
using Json = ChannelInfo::Json;
using ostrin::test::BootTestAccess;
using ostrin::test::ChannelTestServer;
using ostrin::loopback::LoopbackServer;
using ostrin::test::ScriptedAnswer;

namespace {

// Both status texts are fetched by id during static initialization, before any fixture exists, and
// are later compared with the texts that a load shows.
const std::string kRequesting = BootLanguageMgr::Instance().Get(-40131563);
const std::string kFailed = BootLanguageMgr::Instance().Get(-1120028180);

class ChannelInfoTest : public ostrin::test::BootServicesTest {
protected:
    // The device id holds a space and a slash, so the default request also exercises escaping:
    // "dev ice/1" travels as dev%20ice%2F1.
    ChannelInfoTest() {
        profile.platform = engine::RuntimePlatform::Android;
        profile.deviceUniqueIdentifier = "dev ice/1";
        profile.storeOpenId = "open-1";
        ApplyProfile();
        StoreSdk::Instance().Init();  // the login module answers the account query
        server.ServeChannel("dev");
    }

    // The boot's request: channel "dev", the store account, the device, release, Android.
    static std::string Canonical() {
        // The expected text comes from the function under test, so a mistake in it would go
        // unnoticed here. The literal texts in CanonicalRequestTextSortsTheFourPairs and in the
        // account and platform cases cover that.
        return ChannelInfo::BuildChannelCanonicalApi("dev", "open-1", "dev ice/1", false, "android");
    }
    std::string Address() const { return server.http().Url(Canonical()); }

    // Runs a load to its end; false when it did not end. Game time passes only in the
    // pauses after failed attempts.
    bool Finish(engine::Task<Json>& load) {
        // Waiting for a server takes a varying number of frames. Because those frames add no game
        // time, the tests can compare times exactly or within a frame or two.
        return StepClockOnlyWhile([&] { return load.IsCompleted(); }, [&] { return InPause(); });
    }
    // A failed attempt leaves the failure text as the latest status until the next attempt shows
    // the requesting text again, so the last entry tells whether the load is pausing. The empty
    // check comes first because back() needs an element.
    bool InPause() const { return !statusTexts.empty() && statusTexts.back() == kFailed; }
    // Loads an answer that must end the load with an exception of type E, without a
    // retry (a second answer stays unasked for); answers the exception's text.
    template <class E>
    std::string LoadFailingWithoutRetry(const std::string& body) {
        server.Script({{200, body}, {200, R"({"CDN":"retried"})"}});
        // The server's list of requests grows over the whole test and this helper runs several
        // times per test, so requests are counted from here.
        const auto seenBefore = server.seen().size();
        auto load = ChannelInfo::instance().LoadChannelInfo(Address());
        EXPECT_TRUE(Finish(load));
        std::string error;
        try {
            load.Result();
            // Reached only when Result() returns normally. An exception of a type other than E is
            // not caught here and fails the test by leaving it.
            ADD_FAILURE() << "the load did not fail";
        } catch (const E& e) {
            error = e.what();
        }
        // Ninety frames are 1.5 s at 1/60 s each, longer than the one-second pause before a retry,
        // so a retry still pending would start within them.
        loop->StepFrames(90);
        EXPECT_EQ(server.seen().size(), seenBefore + 1);  // no retry
        return error;
    }

    ChannelTestServer server;
};

TEST_F(ChannelInfoTest, CanonicalRequestTextSortsTheFourPairs) {
    // The pairs are ordered deviceId, isDebug, platform, userId. A space becomes %20 rather than
    // "+", and a real "+" becomes %2B, so the two cannot be confused.
    EXPECT_EQ(ChannelInfo::BuildChannelCanonicalApi("dev", "u 1", "d+2", true, "ios"),
              "/channel/dev?deviceId=d%2B2&isDebug=true&platform=ios&userId=u%201");
    // Absent values keep their pair with an empty value instead of dropping it, and an empty
    // platform falls back to android.
    EXPECT_EQ(ChannelInfo::BuildChannelCanonicalApi(std::nullopt, std::nullopt, std::nullopt, false, ""),
              "/channel/?deviceId=&isDebug=false&platform=android&userId=");
}

TEST_F(ChannelInfoTest, AnswersAreAcceptedOrRetriedAsTheirShapeSays) {
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        const char* data;     // the configuration taken, or null: logged and retried
        const char* errMsg;   // the error text of a retried answer ("" for an HTTP failure)
    };
    // A data member that is not null marks a wrapper, which is taken unless code is a number other
    // than 0; the text "5" does not count as an error. Without usable data the answer may still be
    // a bare configuration, recognised by exact keys such as CDN or List. Failing that, the
    // missing data is reported even when code and msg are present. For an error code, an absent
    // msg yields "code=-3" but a null one yields an empty text.
    const Case cases[] = {
        {"wrapper with code 0", {200, R"({"code":0,"msg":"x","data":{"CDN":"c"}})"}, R"({"CDN":"c"})", nullptr},
        {"wrapper without code", {200, R"({"data":{"resFlag":"f"}})"}, R"({"resFlag":"f"})", nullptr},
        {"code written as a text", {200, R"({"code":"5","data":{"CDN":"c"}})"}, R"({"CDN":"c"})", nullptr},
        {"error code with msg", {200, R"({"code":7,"msg":"busy","data":{"CDN":"c"}})"}, nullptr, "busy"},
        {"error code without msg", {200, R"({"code":-3,"data":{}})"}, nullptr, "code=-3"},
        {"error code with null msg", {200, R"({"code":7,"msg":null,"data":{}})"}, nullptr, ""},
        {"error code without data", {200, R"({"code":7,"msg":"m"})"}, nullptr, "缺少 data 字段"},
        {"data null but CDN: bare", {200, R"({"code":7,"data":null,"CDN":"c"})"}, R"({"code":7,"data":null,"CDN":"c"})", nullptr},
        {"bare by CDN", {200, R"({"CDN":"c","resFlag":"f"})"}, R"({"CDN":"c","resFlag":"f"})", nullptr},
        {"bare by List", {200, R"({"List":{}})"}, R"({"List":{}})", nullptr},
        {"lower-case keys are not bare", {200, R"({"cdn":"c","resflag":"f"})"}, nullptr, "缺少 data 字段"},
        {"empty body", {200, ""}, nullptr, "响应为空"},
        {"JSON null", {200, "null"}, nullptr, "响应为空"},
        {"HTTP 404", {404, R"({"CDN":"not read"})"}, nullptr, ""},
        {"HTTP 500", {500, ""}, nullptr, ""},
    };
    const std::string good = R"({"CDN":"ok","List":{"s":{"Login":"l"}}})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the configuration left by the previous case, so the checks at the end of the loop
        // can be met only by this case's load.
        BootTestAccess::ForgetChannelConfig();
        // The good answer is there for the retry. An answer that is accepted leaves it unasked,
        // which the request count below verifies.
        server.Script({c.answer, {200, good}});
        statusTexts.clear();
        const double start = loop->time();
        const auto errorsBefore = log.Count(engine::LogType::Error);
        const auto seenBefore = server.seen().size();

        auto load = ChannelInfo::instance().LoadChannelInfo(Address());
        ASSERT_TRUE(Finish(load));
        const Json result = load.Result();
        const auto seen = server.seen();
        ASSERT_EQ(seen.size(), seenBefore + (c.data ? 1 : 2));
        // Walks over the requests of this case alone, so a retry has to be signed and ordered just
        // like the first attempt.
        for (auto it = seen.begin() + long(seenBefore); it != seen.end(); ++it) {
            EXPECT_TRUE(it->signatureValid);
            EXPECT_EQ(it->request.target, Canonical());
            EXPECT_EQ(it->headerOrder, (std::vector<std::string>{"X-Token", "X-Timestamp", "X-Sign"}));
            // The header order above already proves that X-Token was sent, so the empty text here
            // means an empty value and not an absent header.
            EXPECT_EQ(it->request.Header("X-Token"), "");
        }
        if (c.data) {
            EXPECT_EQ(result, Json::parse(c.data));
            EXPECT_EQ(statusTexts, std::vector<std::string>{kRequesting});
            // Exact equality holds because the clock moves only in pauses, and an accepted answer
            // has none.
            EXPECT_EQ(loop->time(), start);
            EXPECT_EQ(log.Count(engine::LogType::Error), errorsBefore);
            continue;
        }
        EXPECT_EQ(result, Json::parse(good));
        EXPECT_EQ(statusTexts, (std::vector<std::string>{kRequesting, kFailed, kRequesting}));
        // The small tolerance is for rounding, as sixty additions of 1/60 may end just short of 1.
        // The upper bound leaves room for one extra frame but not for two.
        EXPECT_GE(loop->time() - start, 1.0 - 1e-9);  // sixty frames of 1/60 s
        EXPECT_LT(loop->time() - start, 1.0 + 1.5 / 60);
        ASSERT_EQ(log.Count(engine::LogType::Error), errorsBefore + 1);
        // Exactly one new error was counted above, so the first error met when walking back from
        // the newest entry belongs to this case.
        for (auto it = log.entries().rbegin(); it != log.entries().rend(); ++it) {
            if (it->type == engine::LogType::Error) {
                // The two kinds of failure log different texts: a bad body with status 200 gives
                // the parse message followed by the address, any other status gives a text that
                // contains the status and ends in the address.
                if (c.answer.status == 200) {
                    EXPECT_EQ(it->text, std::string("渠道配置解析失败: ") + c.errMsg + " url=" + Address());
                } else {
                    EXPECT_NE(it->text.find(std::to_string(c.answer.status)), std::string::npos) << it->text;
                    EXPECT_TRUE(it->text.ends_with("/" + Address())) << it->text;
                }
                break;
            }
        }
        // The configuration of the successful attempt is held both ways.
        ASSERT_NE(ChannelInfo::instance().CurConfig(), nullptr);
        EXPECT_EQ(*ChannelInfo::instance().curChannelInfo(), Json::parse(good));
    }
}

TEST_F(ChannelInfoTest, ConnectionErrorsRetryOnceASecondOfScaledTimeWithAlternatingStatus) {
    int closedPort;
    {
        // Opens a server just to learn a port number and closes it at the end of the block, so
        // connections to that port fail afterwards.
        LoopbackServer gone;
        closedPort = gone.port();
    }
    loop->SetTimeScale(2);
    std::vector<std::pair<double, double>> attempts;  // scaled and unscaled time of each
    // Each attempt logs the address as it starts, so this line marks the attempts in both clocks.
    // The hook captures locals by reference and therefore has to be removed before they go out of
    // scope.
    const auto hook = engine::Log::AddMessageHook([&](const std::string& text, const std::string&, engine::LogType) {
        if (text.starts_with("服务器列表地址:")) attempts.emplace_back(loop->time(), loop->unscaledTime());
    });
    const std::string address = "http://127.0.0.1:" + std::to_string(closedPort) + Canonical();
    auto load = ChannelInfo::instance().LoadChannelInfo(address);
    EXPECT_TRUE(StepClockOnlyWhile([&] { return attempts.size() == 3; }, [&] { return InPause(); }));
    engine::Log::RemoveMessageHook(hook);
    // Stepping stops as the third attempt starts. The load is still running, and only the first
    // two attempts have logged an error.
    EXPECT_FALSE(load.IsCompleted());
    EXPECT_EQ(statusTexts, (std::vector<std::string>{kRequesting, kFailed, kRequesting, kFailed, kRequesting}));
    for (std::size_t i = 1; i < attempts.size(); ++i) {
        EXPECT_GE(attempts[i].first - attempts[i - 1].first, 1.0 - 1e-9);
        // At double speed a frame adds 2/60 s of scaled time, so one extra frame fits under the
        // bound and a second, at 4/60 s, does not.
        EXPECT_LT(attempts[i].first - attempts[i - 1].first, 1.0 + 2.5 / 60);
        // One scaled second lasts about 0.5 s unscaled at this speed. A pause measured in unscaled
        // time would take a full second and break the bound.
        EXPECT_LT(attempts[i].second - attempts[i - 1].second, 0.6);  // scaled time runs twice as fast
    }
    EXPECT_EQ(log.Count(engine::LogType::Error, "/" + address), 2u);
    EXPECT_EQ(ChannelInfo::instance().CurConfig(), nullptr);
}

TEST_F(ChannelInfoTest, AnAnswerThatIsNoObjectEndsTheLoadAndKeepsThePreviousConfiguration) {
    // This configuration is the one that each refused answer below has to leave in place.
    server.Script({{200, R"({"CDN":"first"})"}});
    auto first = ChannelInfo::instance().LoadChannelInfo(Address());
    ASSERT_TRUE(Finish(first));
    // Well-formed JSON with a CDN key, so nothing but its depth can be the reason for refusing it.
    const std::string deep = R"({"CDN":"c","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    struct Case {
        const char* name;
        std::string body;
        const char* error;  // a part of the error text
    };
    // These bodies are all sent with status 200, even the page that speaks of a 502. The body
    // decides here: text that is no JSON object ends the load, while a real error status would be
    // retried.
    const Case cases[] = {
        {"HTML page", "<html><body>502 Bad Gateway</body></html>", "the answer is not JSON"},
        {"JSON array", R"([{"CDN":"c"}])", "the answer is a JSON array, not an object"},
        {"JSON text", "\"text\"", "the answer is a JSON string, not an object"},
        {"JSON number", "42", "the answer is a JSON number, not an object"},
        {"nested too deeply", deep, "JSON nests deeper than 128 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = LoadFailingWithoutRetry<std::runtime_error>(c.body);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // The check runs after each case, because a refused answer must change neither the typed
        // record nor the received object. An answer that is an object but does not bind behaves
        // differently and clears the record.
        ASSERT_NE(ChannelInfo::instance().CurConfig(), nullptr);
        EXPECT_EQ(ChannelInfo::instance().CurConfig()->CDN, "first");
        EXPECT_EQ(*ChannelInfo::instance().curChannelInfo(), Json::parse(R"({"CDN":"first"})"));
    }
}

// Values convert as record binders do: flags from texts in any letter case and from
// integers, texts from numbers and flags, keys in any letter case.
TEST_F(ChannelInfoTest, ConfigurationsBindLenientlyToTheirFields) {
    struct Case {
        const char* body;
        bool white;
        std::optional<std::string> cdn, resFlag;
        bool appleSignup;
    };
    // The case with lower-case keys comes inside a data wrapper because a bare configuration is
    // recognised by exact spelling only. Once an answer is accepted, binding matches its keys in
    // any case.
    const Case cases[] = {
        {R"({"CDN":"c","White":"TRUE"})", true, "c", std::nullopt, false},
        {R"({"CDN":"c","White":"False"})", false, "c", std::nullopt, false},
        {R"({"CDN":"c","White":1})", true, "c", std::nullopt, false},
        {R"({"CDN":"c","White":0})", false, "c", std::nullopt, false},
        {R"({"CDN":12.5,"resFlag":7})", false, "12.5", "7", false},
        {R"({"CDN":true,"resFlag":false})", false, "true", "false", false},
        {R"({"data":{"cdn":"c","WHITE":"true","params":{"onapplesignup":"TRUE"}}})", true, "c", std::nullopt, true},
        {R"({"CDN":null,"List":{}})", false, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        server.Script({{200, c.body}});
        auto load = ChannelInfo::instance().LoadChannelInfo(Address());
        ASSERT_TRUE(Finish(load));
        ASSERT_NO_THROW(load.Result());
        const auto* config = ChannelInfo::instance().CurConfig();
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(config->White, c.white);
        EXPECT_EQ(ChannelInfo::instance().IsWhite(), c.white);
        EXPECT_EQ(config->CDN, c.cdn);
        EXPECT_EQ(config->resFlag, c.resFlag);
        EXPECT_EQ(ChannelInfo::instance().GetResFlag(), c.resFlag.value_or(""));
        // Params may be unset, so it is tested before the flag is read; a configuration without it
        // counts as no sign-up.
        EXPECT_EQ(config->Params && config->Params->OnAppleSignup, c.appleSignup);
    }
}

// A value that cannot convert ends the load without a retry, naming the key; the
// received object is held, the configuration is none.
TEST_F(ChannelInfoTest, AConfigurationThatDoesNotBindEndsTheLoadNamingTheKey) {
    struct Case {
        const char* body;
        const char* key;
    };
    const Case cases[] = {
        {R"({"CDN":{"host":"c"}})", "ChannelConfig.CDN: expected a text, got object"},
        {R"({"CDN":["c"]})", "ChannelConfig.CDN: expected a text, got array"},
        {R"({"data":{"White":null,"CDN":"c"}})", "ChannelConfig.White: expected true or false, got null"},
        {R"({"CDN":"c","White":"yes"})", "ChannelConfig.White: expected true or false, got string"},
        {R"({"CDN":"c","White":0.5})", "ChannelConfig.White: expected true or false, got number"},
        {R"({"CDN":"c","Params":{"OnAppleSignup":[]}})", "ChannelParams.OnAppleSignup"},
        {R"({"CDN":"c","Params":{"AppleSignupVersion":"1.0"}})", "ChannelParams.AppleSignupVersion"},
        {R"({"List":{"s":"not an entry"}})", "ChannelConfig.List.s"},
        {R"({"List":{"s":{"Login":{}}}})", "ChannelServerEntry.Login"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // std::invalid_argument does not derive from std::runtime_error, so the exception type
        // alone separates a failed binding from an answer refused for its shape.
        const std::string error = LoadFailingWithoutRetry<std::invalid_argument>(c.body);
        EXPECT_NE(error.find(c.key), std::string::npos) << error;
        EXPECT_EQ(ChannelInfo::instance().CurConfig(), nullptr);
        ASSERT_NE(ChannelInfo::instance().curChannelInfo(), nullptr);
        const Json received = Json::parse(c.body);
        // What is held is the configuration without its wrapper: for the case with data, the
        // object inside data is expected rather than the whole answer.
        EXPECT_EQ(*ChannelInfo::instance().curChannelInfo(), received.contains("data") ? received["data"] : received);
    }
}

TEST_F(ChannelInfoTest, TheRequestNamesTheStoreAccountDeviceAndBranch) {
    struct Case {
        const char* name;
        std::optional<std::string> failure;  // of the account query
        std::string openId;
        bool debugDriver;
        engine::RuntimePlatform platform;
        std::string canonical;
    };
    // The editor is reported as android and the desktop as pc. When the account query fails,
    // userId is sent empty although the profile still holds "open-1", and the load goes on with a
    // warning.
    const Case cases[] = {
        {"account, android", std::nullopt, "open-1", false, engine::RuntimePlatform::Android,
         "/channel/dev?deviceId=dev%20ice%2F1&isDebug=false&platform=android&userId=open-1"},
        {"no account, editor counts as android", std::nullopt, "", true, engine::RuntimePlatform::Editor,
         "/channel/dev?deviceId=dev%20ice%2F1&isDebug=true&platform=android&userId="},
        {"failing query, desktop", "store offline", "open-1", false, engine::RuntimePlatform::Desktop,
         "/channel/dev?deviceId=dev%20ice%2F1&isDebug=false&platform=pc&userId="},
        {"iPhone", std::nullopt, "o", false, engine::RuntimePlatform::IPhonePlayer,
         "/channel/dev?deviceId=dev%20ice%2F1&isDebug=false&platform=ios&userId=o"},
    };
    // The four loads below share this one answer, so the test counts on the server to go on giving
    // it after the first request.
    server.Script({{200, R"({"CDN":"c"})"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        profile.platform = c.platform;
        profile.storeOpenId = c.openId;
        ApplyProfile();
        engine::AppStore::FailAccountQuery(c.failure);
        auto& booter = engine::GameObject::Create("Booter").AddComponent<ostrin::test::HostBooter>();
        const auto warningsBefore = log.Count(engine::LogType::Warning, "store offline");
        // The isDebug value of the request follows this flag of the booter, so it is set before
        // the load starts.
        booter.isDebugMode = c.debugDriver;
        const auto seenBefore = server.seen().size();
        auto load = ChannelInfo::instance().LoadChannelInfo(server.http().Url(c.canonical));
        ASSERT_TRUE(Finish(load));
        EXPECT_EQ(server.seen().at(seenBefore).request.target, c.canonical);
        EXPECT_TRUE(server.seen().at(seenBefore).signatureValid);
        EXPECT_EQ(log.Count(engine::LogType::Warning, "store offline") - warningsBefore, c.failure ? 1u : 0u);
        // Removes the booter at once, so the next case does not start with this one's debug flag
        // still present.
        engine::Object::DestroyImmediate(&booter.gameObject());
    }
}

TEST_F(ChannelInfoTest, AGivenAddressIsRequestedAsItIsAndTheHeadersSignTheChannelRequest) {
    // The address requested below differs from the canonical text, so the server has to be told
    // which text the signature should cover.
    server.ExpectCanonical(Canonical());
    server.Script({{200, R"({"CDN":"c"})"}});
    auto load = ChannelInfo::instance().LoadChannelInfo(server.Url("dev") + "?other=1");
    ASSERT_TRUE(Finish(load));
    ASSERT_EQ(server.seen().size(), 1u);
    // The query given by the caller arrives untouched; the canonical pairs go into the signature
    // and are not added to the address.
    EXPECT_EQ(server.seen()[0].request.target, "/channel/dev?other=1");
    EXPECT_TRUE(server.seen()[0].signatureValid);

    // A request whose signature does not cover its text is refused and retried.
    server.ExpectCanonical("/channel/other");
    auto refused = ChannelInfo::instance().LoadChannelInfo(server.Url("dev"));
    // The first load made one request, so a total of three means that the refused attempt was
    // followed by a retry.
    EXPECT_TRUE(loop->StepUntil([&] { return server.seen().size() == 3; }));
    EXPECT_FALSE(server.seen()[1].signatureValid);
    EXPECT_FALSE(refused.IsCompleted());
    // Only the first refusal has been logged by now, since stepping stopped when the retry reached
    // the server.
    EXPECT_EQ(log.Count(engine::LogType::Error, "401"), 1u);
}

TEST_F(ChannelInfoTest, TheFixedAddressIsTheBuildsChannelHostOnPort9001) {
    EXPECT_EQ(ChannelInfo::FixedChannelInfoUrl(), "https://127.0.0.1:9001");
    // The port is added by the code, so a host that brings its own is refused here, even though
    // BuildCredentials::GetAddress accepts one for other settings. The remaining values hold a
    // query, user information or an unclosed bracket.
    for (const char* host : {"127.0.0.1:8080", "evil.example/x?", "user@host", "[::1]:9000", "[::1"}) {
        WriteResource("BuildAddresses", std::string(R"({"channelServerHost": ")") + host + "\"}");
        EXPECT_THROW(ChannelInfo::FixedChannelInfoUrl(), std::runtime_error) << host;
    }
    WriteResource("BuildAddresses", R"({"channelServerHost": "[::1]"})");
    EXPECT_EQ(ChannelInfo::FixedChannelInfoUrl(), "https://[::1]:9001");
    // Puts back the IPv4 host after the values tried above, because the load below uses this
    // setting.
    WriteResource("BuildAddresses", R"({"channelServerHost": "127.0.0.1"})");

    // Without an address the load asks the fixed channel server (HTTPS, port 9001).
    ostrin::test::PortLock fixedPort(9001);
    std::unique_ptr<ChannelTestServer> fixed;
    try {
        // Creating the server throws when the port cannot be bound. The test is then skipped
        // instead of failed, with the address checks above already done.
        fixed = std::make_unique<ChannelTestServer>(LoopbackServer::Scheme::Https, 9001);
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "port 9001 is taken on this machine";
    }
    // The client has to accept the test server's own certificate, otherwise the HTTPS handshake
    // would fail and the load would keep retrying.
    engine::HttpSettings::SetExtraCaFile(fixed->http().certificateFile());
    fixed->ServeChannel("dev");
    fixed->Script({{200, R"({"code":0,"data":{"White":true,"resFlag":"f1"}})"}});
    auto load = ChannelInfo::instance().LoadChannelInfo();
    // The outcome is kept in a variable so that the CA setting, which is shared by the process, is
    // reset before the assertion can leave the test.
    const bool done = Finish(load);
    engine::HttpSettings::SetExtraCaFile(std::nullopt);
    ASSERT_TRUE(done);
    EXPECT_EQ(load.Result(), Json::parse(R"({"White":true,"resFlag":"f1"})"));
    ASSERT_EQ(fixed->seen().size(), 1u);
    EXPECT_EQ(fixed->seen()[0].request.target, Canonical());
    EXPECT_TRUE(fixed->seen()[0].signatureValid);
    EXPECT_TRUE(log.Contains("服务器列表地址:https://127.0.0.1:9001" + Canonical()));
    EXPECT_TRUE(log.Contains(R"(服务器列表内容:{"code":0,"data":{"White":true,"resFlag":"f1"}})"));
    EXPECT_TRUE(ChannelInfo::instance().IsWhite());
    EXPECT_EQ(ChannelInfo::instance().GetResFlag(), "f1");
}

class ChannelGettersTest : public ostrin::test::BootServicesTest {};

TEST_F(ChannelGettersTest, BeforeAnyLoadEveryGetterAnswersItsDefault) {
    auto& info = ChannelInfo::instance();
    EXPECT_FALSE(info.IsWhite());
    for (const std::string& text : {info.GetResFlag(), info.GetBIReportURL(), info.GetCurUpdateNoticeURL(),
                                    info.GetCurNoticeURL(), info.GetCurPrivateAgreement_1_URL(),
                                    info.GetCurPrivateAgreement_2_URL(), info.GetCurHomeCdnURL()}) {
        EXPECT_EQ(text, "");
    }
    EXPECT_FALSE(info.IsAppleSignupEnabled());
    EXPECT_TRUE(info.GetCurServerEntries().empty());
    EXPECT_EQ(info.curChannelInfo(), nullptr);
    EXPECT_FALSE(info.locationNWIp);
}

TEST_F(ChannelGettersTest, GettersAnswerTheConfigurationsTexts) {
    BootTestAccess::ReceiveChannelConfig(Json::parse(R"({"White": true, "CDN": "https://cdn//", "resFlag": "r",
        "Notice": "n", "UpdateNotice": "u", "PrivateAgreement_1": "p1", "PrivateAgreement_2": "p2", "BiServer": "b"})"));
    auto& info = ChannelInfo::instance();
    EXPECT_TRUE(info.IsWhite());
    EXPECT_EQ(info.GetResFlag(), "r");
    EXPECT_EQ(info.GetBIReportURL(), "b");
    EXPECT_EQ(info.GetCurUpdateNoticeURL(), "u");
    EXPECT_EQ(info.GetCurNoticeURL(), "n");
    EXPECT_EQ(info.GetCurPrivateAgreement_1_URL(), "p1");
    EXPECT_EQ(info.GetCurPrivateAgreement_2_URL(), "p2");
    EXPECT_EQ(info.GetCurHomeCdnURL(), "https://cdn/r");
    BootTestAccess::ReceiveChannelConfig(Json::parse(R"({"CDN": "https://cdn", "resFlag": ""})"));
    // An empty flag gives no address at all, rather than the bare CDN with a slash.
    EXPECT_EQ(info.GetCurHomeCdnURL(), "");
    EXPECT_TRUE(info.CurConfig()->List->empty());
    EXPECT_TRUE(info.GetCurServerEntries().empty());
}

TEST_F(ChannelGettersTest, AppleSignupFollowsTheSwitchOrTheExactApplicationVersion) {
    profile.version = "1.2.0";
    ApplyProfile();
    struct Case {
        const char* params;
        bool enabled;
    };
    // The switch is enough by itself; when it is off or absent, the application version must equal
    // a list entry exactly. For version 1.2.0 neither "1.2.0 " with its trailing space nor the
    // prefix "1.2" matches.
    const Case cases[] = {
        {R"({})", false},
        {R"({"Params": {"OnAppleSignup": true}})", true},
        {R"({"Params": {"OnAppleSignup": false, "AppleSignupVersion": ["1.1.0", "1.2.0"]}})", true},
        {R"({"Params": {"AppleSignupVersion": ["1.2.0 ", "1.2"]}})", false},
        {R"({"Params": {"AppleSignupVersion": []}})", false},
        {R"({"Params": {"AppleSignupVersion": null}})", false},
    };
    for (const auto& c : cases) {
        BootTestAccess::ReceiveChannelConfig(Json::parse(c.params));
        EXPECT_EQ(ChannelInfo::instance().IsAppleSignupEnabled(), c.enabled) << c.params;
    }
}

TEST_F(ChannelGettersTest, ServerEntriesComeFromTheReceivedObjectInDocumentOrder) {
    BootTestAccess::ReceiveChannelConfig(Json::parse(R"({"List": {
        "zeta": {"Login": "l1"}, "alpha": null, "mid": {"Name": "Mid", "Gate": "g"}}})"));
    // The null entry is skipped, and an entry without a Name takes its key, so "zeta" appears as a
    // name. Sorted keys would put "mid" before "zeta"; the expected order is that of the document.
    const auto entries = ChannelInfo::instance().GetCurServerEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Name, "zeta");
    EXPECT_EQ(entries[0].Login, "l1");
    EXPECT_EQ(entries[1].Name, "Mid");
    EXPECT_EQ(entries[1].Gate, "g");
    // The typed record stays as received, with the null entry included and no Name for "zeta". The
    // names filled in from keys exist only in the getter's result.
    const auto& list = *ChannelInfo::instance().CurConfig()->List;
    EXPECT_EQ(list.size(), 3u);
    EXPECT_FALSE(list.at("zeta")->Name);

    // The received object holds a null here where the typed record gets an empty list, so the
    // getter has to cope with a List that is no object.
    BootTestAccess::ReceiveChannelConfig(Json::parse(R"({"List": null})"));
    EXPECT_TRUE(ChannelInfo::instance().GetCurServerEntries().empty());
}

}  // namespace
