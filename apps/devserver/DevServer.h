#pragma once
// The game's services on loopback, for trying the boot by hand and for end-to-end tests:
//
//   channel server (HTTPS, port 9001)   GET  /channel/<channel>   the wrapper {code, msg, data}
//   CDN side (HTTP, port 8080)          GET  /cdn/...             an ostrin-pack tree, with ranges
//                                       POST /report              the analytics sink
//                                       GET  /events              the events received (JSON list)
//                                       GET  /update-notice       the update-notice text
//                                       POST /control/faults      change the faults (JSON body)
//
// Both bind 127.0.0.1 only. A port that is taken (or 0) gives a free one. Channel
// requests and reports whose "X-Sign" does not verify are refused with status 401.
// The channel configurations may name "{cdn}" (http://127.0.0.1:<CDN port>) and
// "{channel}" (https://127.0.0.1:<channel port>) in their texts.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "loopback/LoopbackServer.h"

namespace ostrin::devserver {

// Misbehaviour for tests, all off by default.
struct Faults {
    int channelDown = 0;  // the next N channel requests answer 503
    int cdnStatus = 200;  // every CDN file answers with this status
    double cdnDelaySeconds = 0;
    std::optional<std::size_t> cdnCutAfterBytes;  // CDN connections close after N body bytes
    std::size_t cdnDripBytes = 0;                 // CDN bodies sent N bytes at a time...
    double cdnDripIntervalSeconds = 0;            // ...with this pause after each
    bool cdnIgnoreRanges = false;                 // ranges answered with the whole file

    // The JSON form of the control endpoint: the same names; keys left out keep their value.
    // Throws std::invalid_argument for an unknown key or a value of the wrong kind.
    void Apply(const nlohmann::json& changes);
};

struct DevServerOptions {
    std::string host = "127.0.0.1";       // anything else is refused
    int channelPort = 9001;
    int cdnPort = 8080;
    std::filesystem::path cdnFolder;      // root of the CDN tree (ostrin-pack --out)
    nlohmann::json channels;              // channel name -> configuration; empty: DefaultChannels()
    std::filesystem::path certificateFile = "ostrin-devserver-ca.pem";
    std::optional<std::filesystem::path> eventsFile;  // analytics events appended as JSON lines
    std::string updateNotice = DefaultUpdateNotice();
    std::vector<std::uint8_t> reportKey;  // the analytics credentials' key; empty: none
    Faults faults;

    static nlohmann::json DefaultChannels();
    static std::string DefaultUpdateNotice();
};

// One analytics report as received.
struct ReceivedEvent {
    nlohmann::json body;  // the report as sent (null when it was no JSON)
    bool signatureValid = false;
    // {"event_name", "scope", "data", "signatureValid", "body"}: one line of the events file.
    nlohmann::json ToJson() const;
};

class DevServer {
public:
    using Printer = std::function<void(const std::string& line)>;

    // Throws std::invalid_argument naming the option at fault, std::runtime_error when a
    // server cannot start.
    DevServer(DevServerOptions options, Printer print);
    ~DevServer();

    std::string ChannelUrl(const std::string& path = "") const { return channel_->Url(path); }
    std::string CdnUrl(const std::string& path = "") const { return cdn_->Url(path); }
    int channelPort() const { return channel_->port(); }
    int cdnPort() const { return cdn_->port(); }
    const std::filesystem::path& certificateFile() const { return options_.certificateFile; }
    // The two servers, with the requests each has recorded (a benchmark repeats them).
    const loopback::LoopbackServer& channelServer() const { return *channel_; }
    const loopback::LoopbackServer& cdnServer() const { return *cdn_; }

    std::vector<std::string> ChannelNames() const;
    std::vector<ReceivedEvent> events() const;
    std::size_t channelRequests() const;
    // The requests for files of the CDN tree (below /cdn/), in arrival order, with their
    // headers: a test sees which bundles were fetched and the ranges asked for.
    std::vector<loopback::LoopbackServer::RecordedRequest> cdnRequests() const;
    void SetFaults(const Faults& faults);

private:
    void AnswerChannel(const std::string& channel, const loopback::LoopbackServer::RecordedRequest& request,
                       httplib::Response& response);
    void AnswerReport(const loopback::LoopbackServer::RecordedRequest& request, httplib::Response& response);
    void AnswerControl(const loopback::LoopbackServer::RecordedRequest& request, httplib::Response& response);
    void ServeCdn();  // with the current faults
    nlohmann::json Expanded(const nlohmann::json& value) const;
    void Print(const std::string& line) const;

    DevServerOptions options_;
    Printer print_;
    std::unique_ptr<loopback::LoopbackServer> channel_;
    std::unique_ptr<loopback::LoopbackServer> cdn_;

    mutable std::mutex mutex_;  // guards what follows; handlers run on the servers' threads
    Faults faults_;
    std::vector<ReceivedEvent> events_;
    std::size_t channelRequests_ = 0;
};

}  // namespace ostrin::devserver
