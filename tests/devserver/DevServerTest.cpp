#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "Boot/BIReporter/JsonBIReporter.h"
#include "Boot/BootLanguageMgr.h"
#include "Boot/ChannelInfo.h"
#include "Boot/GameStep.h"
#include "Boot/LoginHttpSign.h"
#include "Boot/StoreSdk.h"
#include "boot/BootServicesTest.h"
#include "devserver/DevServer.h"
#include "engine/core/FileIo.h"
#include "engine/net/HttpSettings.h"

using namespace Ostrin::RunTime::Boot;
using ostrin::devserver::DevServer;
using ostrin::devserver::DevServerOptions;
using ostrin::devserver::Faults;
namespace fs = std::filesystem;

namespace {

const std::string kFailed = BootLanguageMgr::Instance().Get(-1120028180);

// The dev server on free ports, its channel "dev" pointing at itself, and the boot's
// own clients talking to it.
class DevServerTest : public ostrin::test::BootServicesTest {
protected:
    DevServerTest() {
        profile.platform = engine::RuntimePlatform::Android;
        profile.deviceUniqueIdentifier = "dev-1";
        profile.storeOpenId = "open-1";
        ApplyProfile();
        StoreSdk::Instance().Init();
        engine::WriteFileBytes(temp / "cdn.bin", std::string(1000, 'x'));
        fs::create_directories(temp / "cdn/client");
        fs::copy_file(temp / "cdn.bin", temp / "cdn/client/file.bin");
    }
    ~DevServerTest() override { engine::HttpSettings::SetExtraCaFile(std::nullopt); }

    DevServerOptions Options() {
        DevServerOptions options;
        options.channelPort = 0;
        options.cdnPort = 0;
        options.cdnFolder = temp / "cdn";
        options.certificateFile = temp / "ca.pem";
        options.eventsFile = temp / "events.jsonl";
        options.channels = nlohmann::json::parse(R"({"dev": {"White": true, "resFlag": "f1", "CDN": "{cdn}/cdn",
            "BiServer": "{cdn}/report", "UpdateNotice": "{cdn}/update-notice"}})");
        return options;
    }
    void Start(DevServerOptions options) {
        server = std::make_unique<DevServer>(std::move(options), [this](const std::string& line) {
            std::lock_guard lock(printedMutex);
            printed.push_back(line);
        });
        engine::HttpSettings::SetExtraCaFile(server->certificateFile());
    }
    std::string ChannelAddress() const {
        return server->ChannelUrl(ChannelInfo::BuildChannelCanonicalApi("dev", "open-1", "dev-1", false, "android"));
    }
    // Loads the channel configuration as the boot does; game time passes only in the
    // pauses after failed attempts.
    bool LoadChannel(std::optional<engine::Task<ChannelInfo::Json>>& load) {
        load.emplace(ChannelInfo::instance().LoadChannelInfo(ChannelAddress()));
        return StepClockOnlyWhile([&] { return load->IsCompleted(); },
                                  [&] { return !statusTexts.empty() && statusTexts.back() == kFailed; });
    }
    bool Printed(const std::string& text) {
        std::lock_guard lock(printedMutex);
        return std::any_of(printed.begin(), printed.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    static httplib::Result Get(const std::string& url, const httplib::Headers& headers = {}) {
        const auto pathAt = url.find('/', url.find("//") + 2);
        httplib::Client client(url.substr(0, pathAt));
        client.set_read_timeout(5);
        return client.Get(url.substr(pathAt), headers);
    }

    std::unique_ptr<DevServer> server;
    std::mutex printedMutex;
    std::vector<std::string> printed;
};

// The boot's channel client gets the channel's configuration in the wrapper, with the
// addresses pointing at the server itself; a channel that is down for three attempts is
// retried until it answers.
TEST_F(DevServerTest, TheChannelClientGetsTheConfigurationAfterTheServerWasDown) {
    auto options = Options();
    options.faults.channelDown = 3;
    Start(options);
    std::optional<engine::Task<ChannelInfo::Json>> load;
    ASSERT_TRUE(LoadChannel(load));
    EXPECT_EQ(server->channelRequests(), 4u);
    EXPECT_EQ(log.Count(engine::LogType::Error, "503"), 3u);
    EXPECT_TRUE(ChannelInfo::instance().IsWhite());
    EXPECT_EQ(ChannelInfo::instance().GetResFlag(), "f1");
    EXPECT_EQ(ChannelInfo::instance().GetBIReportURL(), server->CdnUrl("/report"));
    EXPECT_EQ(ChannelInfo::instance().GetCurHomeCdnURL(), server->CdnUrl("/cdn/f1"));
    EXPECT_TRUE(Printed("channel dev: configuration sent"));

    // The update notice the configuration names.
    const auto notice = Get(ChannelInfo::instance().GetCurUpdateNoticeURL());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->body, DevServerOptions::DefaultUpdateNotice());
}

// Requests whose signature does not verify are refused; an unknown channel is not found.
TEST_F(DevServerTest, RefusesBadSignaturesAndUnknownChannels) {
    Start(Options());
    const std::string canonical = ChannelInfo::BuildChannelCanonicalApi("dev", "open-1", "dev-1", false, "android");
    auto signedHeaders = [&](const std::string& signedText) {
        httplib::Headers headers;
        for (const auto& [name, value] : LoginHttpSign::BuildAuthHeaders(signedText, {}, "", {})) headers.emplace(name, value);
        return headers;
    };
    httplib::Headers forged = signedHeaders(canonical);
    forged.find("X-Sign")->second = std::string(32, '0');
    struct Case {
        const char* name;
        std::string path;
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {"signed", canonical, signedHeaders(canonical), 200},
        {"no signature", canonical, {}, 401},
        {"forged signature", canonical, forged, 401},
        {"signed for another query", canonical, signedHeaders(canonical + "x"), 401},
        {"unknown channel", "/channel/other?isDebug=false", signedHeaders("/channel/other?isDebug=false"), 404},
    };
    httplib::SSLClient client("127.0.0.1", server->channelPort());
    client.set_ca_cert_path(server->certificateFile().c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = client.Get(c.path, c.headers);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(nlohmann::json::parse(answer->body)["code"], 0);
        }
    }
    EXPECT_TRUE(Printed("channel dev: refused, the signature does not verify"));
}

// Every analytics report is printed, kept (listed at /events) and written as a JSON line;
// one whose signature does not verify is kept as refused.
TEST_F(DevServerTest, TheAnalyticsSinkKeepsEachEvent) {
    Start(Options());
    std::optional<engine::Task<ChannelInfo::Json>> load;
    ASSERT_TRUE(LoadChannel(load));
    JsonBIReporter::Instance().Track("base_001", "device", GameStep{100});
    JsonBIReporter::Instance().Track("base_001", "device", GameStep{211});
    ASSERT_TRUE(loop->StepUntil([&] { return server->events().size() == 2; }, 1.0 / 60, std::chrono::seconds(10)));
    httplib::Client client("127.0.0.1", server->cdnPort());
    ASSERT_TRUE(client.Post("/report", R"({"event_name":"forged"})", "application/json"));

    const auto events = server->events();
    ASSERT_EQ(events.size(), 3u);
    // Reports in flight at once may arrive in either order.
    EXPECT_TRUE(events[0].signatureValid && events[1].signatureValid);
    EXPECT_EQ((std::set<std::string>{events[0].ToJson()["data"], events[1].ToJson()["data"]}),
              (std::set<std::string>{R"({"step":100})", R"({"step":211})"}));
    EXPECT_FALSE(events[2].signatureValid);
    EXPECT_TRUE(Printed(R"(analytics base_001 device {"step":100})"));
    EXPECT_TRUE(Printed("analytics forged ? (refused: the signature does not verify)"));

    std::istringstream lines(engine::ReadFileText(temp / "events.jsonl"));
    std::vector<nlohmann::json> written;
    for (std::string line; std::getline(lines, line);) written.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1]["data"], events[1].ToJson()["data"]);
    const auto listed = client.Get("/events");
    ASSERT_TRUE(listed);
    EXPECT_EQ(nlohmann::json::parse(listed->body), nlohmann::json(written));
}

// The CDN serves the tree with ranges; each fault switch changes what a client gets,
// set at start or through the control endpoint.
TEST_F(DevServerTest, CdnFaultsChangeWhatClientsGet) {
    Start(Options());
    struct Case {
        const char* faults;  // the control endpoint's JSON
        int status;
        std::size_t bodySize;
    };
    const Case cases[] = {
        {"{}", 206, 100},
        {R"({"cdnStatus": 500})", 500, 100},
        {R"({"cdnStatus": 200, "cdnIgnoreRanges": true})", 200, 1000},
        {R"({"cdnIgnoreRanges": false, "cdnDripBytes": 10, "cdnDripIntervalSeconds": 0.001})", 206, 100},
    };
    httplib::Client client("127.0.0.1", server->cdnPort());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        const auto changed = client.Post("/control/faults", c.faults, "application/json");
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->status, 200);
        const auto answer = client.Get("/cdn/client/file.bin", {{"Range", "bytes=0-99"}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->body.size(), c.bodySize);
    }
    // The file requests are listed with the ranges asked for; the control requests are not.
    const auto files = server->cdnRequests();
    ASSERT_EQ(files.size(), std::size(cases));
    for (const auto& request : files) {
        EXPECT_EQ(request.target, "/cdn/client/file.bin");
        EXPECT_EQ(request.Header("Range"), "bytes=0-99");
    }
    // A cut transfer ends short.
    ASSERT_TRUE(client.Post("/control/faults", R"({"cdnDripBytes": 0, "cdnCutAfterBytes": 300})", "application/json"));
    const auto cut = Get(server->CdnUrl("/cdn/client/file.bin"));
    EXPECT_TRUE(!cut || cut->body.size() < 1000);
    // Unknown faults and wrong kinds are refused and change nothing.
    for (const char* bad : {R"({"cdnStatuss": 1})", R"({"cdnIgnoreRanges": 1})", "[1]", "not json"}) {
        const auto refused = client.Post("/control/faults", bad, "application/json");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << bad;
    }
}

// Only loopback is served, and a taken port gives a free one, said in a printed line.
TEST_F(DevServerTest, BindsLoopbackOnlyAndMovesOffATakenPort) {
    auto options = Options();
    options.host = "0.0.0.0";
    EXPECT_THROW(Start(options), std::invalid_argument);
    Start(Options());
    auto second = Options();
    second.channelPort = server->channelPort();
    second.certificateFile = temp / "second.pem";
    DevServer other(second, [this](const std::string& line) {
        std::lock_guard lock(printedMutex);
        printed.push_back(line);
    });
    EXPECT_NE(other.channelPort(), server->channelPort());
    EXPECT_TRUE(Printed("port " + std::to_string(server->channelPort()) + " is taken; the channel server uses port " +
                        std::to_string(other.channelPort())));
}

}  // namespace
