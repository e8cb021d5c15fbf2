#pragma once
// Loopback HTTP and HTTPS servers with faults on demand (cpp-httplib, in process), for the
// tests, the benchmarks and ostrin-devserver.
//
//   LoopbackServer server;                                  // http://127.0.0.1:<free port>
//   server.Serve("/a.txt", "hello");                        // GET, HEAD and POST answer it
//   server.Serve("/down", "", {.status = 503});             // any status code
//   server.ServeFile("/big.bin", path);                     // streamed from disk, with ranges
//   server.ServeFolder("/cdn", folder);                     // /cdn/<relative path> of a folder
//   server.Serve("/slow", body, {.delaySeconds = 60});      // answers late (or at shutdown)
//   server.Serve("/cut", body, {.cutAfterBytes = 100});     // connection closed mid-body
//   server.Serve("/all", body, {.ignoreRanges = true});     // a 200 with the whole body
//   server.Serve("/lie", body, {.contentLength = 5000});    // a wrong Content-Length
//   server.Serve("/drip", body, {.dripBytes = 10, .dripIntervalSeconds = 0.05});
//   server.Serve("/flood", body, {.endless = true});        // the body repeated forever
//   server.Serve("/moved", "", {.status = 302, .location = other.Url("/x")});
//   server.AbortedCount("/drip");                           // answers the client walked away from
//   server.Handle("/custom", [](const httplib::Request&, httplib::Response& res) { ... });
//   server.HandleRecorded("/seen", [](const RecordedRequest& seen, httplib::Response& res) { ... });
//   LoopbackServer fixed(LoopbackServer::Scheme::Https, 9001);  // a given port (throws when taken)
//   LoopbackServer ordered(LoopbackServer::Scheme::Http, 0, true);  // requests recorded in arrival order
//   std::string url = server.Url("/a.txt");
//   auto seen = server.requests();                           // what arrived, in order
//
//   LoopbackServer secure(LoopbackServer::Scheme::Https);   // a certificate made for it
//   engine::HttpSettings::SetExtraCaFile(secure.certificateFile());
//
// Routes can be added or replaced at any time, also while requests run; an unknown path
// answers 404. Recorded requests keep their headers in the order they were sent (the
// HTTPS server gives them in the library's order: sorted by name). Delays and drips end
// early when the server is destroyed, so a test never waits for them.
#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ostrin::loopback {

// Misbehaviour of a route, on demand. The defaults answer normally.
struct Fault {
    int status = 200;                          // any status code
    double delaySeconds = 0;                   // wait this long before answering
    std::optional<std::size_t> cutAfterBytes;  // close the connection after N body bytes
    bool ignoreRanges = false;                 // answer a range request with the whole body
    std::optional<std::size_t> contentLength;  // announce this length instead of the true one
    std::size_t dripBytes = 0;                 // slow drip: send this many bytes at a time...
    double dripIntervalSeconds = 0;            // ...with this pause after each
    bool endless = false;                      // the body over and over, chunked, until the client goes
    std::string location;                      // sent as the Location header (with a 3xx status)
};

class LoopbackServer {
public:
    enum class Scheme { Http, Https };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    using Headers = std::vector<std::pair<std::string, std::string>>;

    struct RecordedRequest {
        std::string method;
        std::string target;  // path and query, as sent
        Headers headers;
        std::string body;
        // The first header of that name (letter case ignored), "" when absent.
        std::string Header(std::string_view name) const;
    };

    // serial: one request at a time, each on a connection of its own, so requests are
    // answered (and recorded) in the order their connections came.
    explicit LoopbackServer(Scheme scheme = Scheme::Http, int port = 0, bool serial = false);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (or https) followed by the path.
    std::string Url(std::string_view path = "") const;
    // HTTPS: the PEM file of the server's self-signed certificate.
    const std::filesystem::path& certificateFile() const { return certificateFile_; }

    void Serve(const std::string& path, std::string body, Fault fault = {});
    void ServeFile(const std::string& path, std::filesystem::path file, Fault fault = {});
    // Every file below the folder, at prefix + "/" + its relative path.
    void ServeFolder(const std::string& prefix, std::filesystem::path folder, Fault fault = {});
    void Handle(const std::string& path, Handler handler);
    // A handler that sees the request as recorded (headers in the order sent).
    using RecordedHandler = std::function<void(const RecordedRequest&, httplib::Response&)>;
    void HandleRecorded(const std::string& path, RecordedHandler handler);

    std::vector<RecordedRequest> requests() const;
    std::size_t RequestCount(std::string_view path) const;
    // Answers to that path cut short because the client closed the connection.
    std::size_t AbortedCount(std::string_view path) const;

private:
    class RecordingServer;
    struct Route;

    void Dispatch(const httplib::Request& request, httplib::Response& response);
    RecordedRequest Record(const httplib::Request& request);
    void Answer(const Route& route, const std::filesystem::path& file, const httplib::Request& request,
                httplib::Response& response);
    // Sleeps, or returns early (false) when the server stops.
    bool Pause(double seconds);

    Scheme scheme_;
    std::filesystem::path folder_;
    std::filesystem::path certificateFile_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::map<std::string, Route, std::less<>> routes_;
    std::vector<RecordedRequest> requests_;
    std::map<std::string, std::size_t, std::less<>> aborted_;
    bool stopping_ = false;
    std::condition_variable stopped_;
};

}  // namespace ostrin::loopback
