#pragma once
// Loopback servers of the game's own signed services, checking what they receive:
//
//   ChannelTestServer channel;                       // GET /channel/<channel>
//   channel.Script({{200, R"({"code":0,"data":{...}})"}, {500, ""}});  // one answer per request
//   channel.Url("dev")  ->  http://127.0.0.1:<port>/channel/dev
//   channel.seen()      ->  every request with its check
//
//   BiTestServer bi;                                  // POST /report
//   bi.ExpectKey(bytes);                             // the credentials' key the signature covers
//
// Both recompute the signature from "X-Timestamp" (the channel server over the path and
// the sorted query; the analytics server also over the body and the key) and refuse a
// request whose "X-Sign" does not verify with status 401. The answers of a script are
// used in order; the last one repeats.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "loopback/LoopbackServer.h"

namespace ostrin::test {

struct ScriptedAnswer {
    int status = 200;
    std::string body;
};

class SignedTestServer {
public:
    struct Seen {
        loopback::LoopbackServer::RecordedRequest request;
        std::string canonical;      // the text the server recomputed
        bool signatureValid = false;
        // The signing-related headers in the order they arrived (only meaningful over HTTP).
        std::vector<std::string> headerOrder;
    };

    void Script(std::vector<ScriptedAnswer> answers);
    std::vector<Seen> seen() const;
    loopback::LoopbackServer& http() { return http_; }
    const loopback::LoopbackServer& http() const { return http_; }

protected:
    SignedTestServer(loopback::LoopbackServer::Scheme scheme, int port, bool serial = false) : http_(scheme, port, serial) {}
    // Checks, records and answers one request.
    void Answer(const loopback::LoopbackServer::RecordedRequest& request, httplib::Response& response, const std::string& canonical,
                const std::vector<std::uint8_t>& body, const std::vector<std::uint8_t>& key);

private:
    mutable std::mutex mutex_;
    std::vector<ScriptedAnswer> script_{{200, "{}"}};
    std::size_t answered_ = 0;
    std::vector<Seen> seen_;

protected:
    // Last: the server stops before what its answers use goes.
    loopback::LoopbackServer http_;
};

class ChannelTestServer : public SignedTestServer {
public:
    explicit ChannelTestServer(loopback::LoopbackServer::Scheme scheme = loopback::LoopbackServer::Scheme::Http, int port = 0);
    // Serves /channel/<channel>.
    void ServeChannel(const std::string& channel);
    // Signatures must cover this text instead of the request's own path and query (a
    // request made to an address given by the caller).
    void ExpectCanonical(std::optional<std::string> canonical);
    std::string Url(const std::string& channel) const { return http_.Url("/channel/" + channel); }

private:
    std::optional<std::string> expectedCanonical_;
};

class BiTestServer : public SignedTestServer {
public:
    // serial: reports recorded in the order they were sent (the loopback server's serial mode).
    explicit BiTestServer(const std::string& path = "/report", bool serial = false);
    void ExpectKey(std::vector<std::uint8_t> key);
    std::string Url(const std::string& pathAndQuery = "/report") const { return http_.Url(pathAndQuery); }

private:
    std::vector<std::uint8_t> key_;
};

}  // namespace ostrin::test
