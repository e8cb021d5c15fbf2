// ostrin-devserver: the game's channel server, CDN and analytics sink on loopback, for
// trying the boot by hand and for end-to-end tests. Runs until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <mutex>

#include "Boot/LoginHttpSign.h"
#include "devserver/DevServer.h"
#include "engine/core/FileIo.h"
#include "toolcli/ToolCli.h"

namespace {

constexpr const char* kTool = "ostrin-devserver";

constexpr const char* kFooter = R"(
Channel configurations (--config): a JSON object of channel name -> configuration, the
record the client binds (White, CDN, resFlag, Notice, UpdateNotice, PrivateAgreement_1,
PrivateAgreement_2, BiServer, Params, List). In texts "{cdn}" stands for
http://127.0.0.1:<CDN port> and "{channel}" for https://127.0.0.1:<channel port>.
Without --config the channel "official" points at this server: CDN {cdn}/cdn,
BiServer {cdn}/report, UpdateNotice {cdn}/update-notice.

The CDN side also answers GET /events (the analytics events received, a JSON list) and
POST /control/faults with a JSON object of the faults above, by these names (channelDown, cdnStatus,
cdnDelaySeconds, cdnCutAfterBytes, cdnDripBytes, cdnDripIntervalSeconds,
cdnIgnoreRanges) to change them while it runs.

A client trusts the channel server through the certificate file (--cert), the extra CA
setting of the HTTP client.)";

}  // namespace

// Fills the options from the command line, blocks the stop signals, builds the server and then
// sleeps in sigwait until one of them comes. Leaving the try block destroys the server, which
// stops its threads. An exception on the way goes to Report, whose result is the exit code.
int main(int argc, char** argv) {
    CLI::App app{"ostrin-devserver: loopback channel server (HTTPS), CDN and analytics sink"};
    app.footer(kFooter);
    app.get_formatter()->column_width(34);
    ostrin::devserver::DevServerOptions options;
    // These stay empty when their option is not given; they are turned into settings after
    // parsing.
    std::string config, notice, reportKey, eventsFile;
    // A reference, so the fault options below write straight into options.faults.
    auto& faults = options.faults;
    // Kept apart from the optional field because 0 means "never" on the command line, whereas a 0
    // stored in cdnCutAfterBytes would end a body before its first byte.
    std::size_t cut = 0;
    app.add_option("--host", options.host, "address to bind; only 127.0.0.1 is accepted")->capture_default_str();
    app.add_option("--port", options.channelPort, "channel server port (HTTPS); 0 or taken: a free one")
        ->capture_default_str()->check(CLI::Range(0, 65535));
    app.add_option("--cdn-port", options.cdnPort, "CDN, analytics and notice port (HTTP); 0 or taken: a free one")
        ->capture_default_str()->check(CLI::Range(0, 65535));
    app.add_option("--cdn", options.cdnFolder, "CDN tree to serve at /cdn (ostrin-pack --out); none by default")
        ->check(CLI::ExistingDirectory);
    app.add_option("--config", config, "channel configurations (JSON file); default: the channel \"official\"")
        ->check(CLI::ExistingFile);
    app.add_option("--cert", options.certificateFile, "where the channel server's certificate is written (PEM)")
        ->capture_default_str();
    app.add_option("--events", eventsFile, "append each analytics event to this file as a JSON line; none by default");
    app.add_option("--update-notice", notice, "file whose text is served at /update-notice; default: a built-in text")
        ->check(CLI::ExistingFile);
    app.add_option("--report-key", reportKey, "analytics signing key, hexadecimal; default: none (as at boot)");
    app.add_option("--channel-down", faults.channelDown, "fault: answer the next N channel requests with 503")
        ->capture_default_str()->check(CLI::NonNegativeNumber);
    app.add_option("--cdn-status", faults.cdnStatus, "fault: answer every CDN file with this status")
        ->capture_default_str()->check(CLI::Range(100, 599));
    app.add_option("--cdn-delay", faults.cdnDelaySeconds, "fault: answer CDN files this many seconds late")
        ->capture_default_str()->check(CLI::NonNegativeNumber);
    app.add_option("--cdn-cut", cut, "fault: close CDN connections after N body bytes; 0: never")
        ->capture_default_str();
    app.add_option("--cdn-drip", faults.cdnDripBytes, "fault: send CDN bodies N bytes at a time; 0: at full speed")
        ->capture_default_str();
    app.add_option("--cdn-drip-interval", faults.cdnDripIntervalSeconds, "fault: pause after each drip, in seconds")
        ->capture_default_str()->check(CLI::NonNegativeNumber);
    app.add_flag("--cdn-ignore-ranges", faults.cdnIgnoreRanges, "fault: answer range requests with the whole file; off by default");
    if (auto exit = ostrin::toolcli::Parse(app, argc, argv, kTool)) return *exit;

    // Blocked before the servers' threads start, so that only sigwait below sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Threads started later inherit this mask. A signal that comes while the servers are being set
    // up stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    // Declared outside the try block so that it outlives the server, whose threads print through
    // the lambda that refers to it.
    std::mutex printing;
    // Called from this thread and from the servers' threads: the lock keeps lines whole, and
    // std::endl flushes, so that a program reading the output through a pipe sees a line at once.
    auto print = [&printing](const std::string& line) {
        std::lock_guard lock(printing);
        std::cout << line << std::endl;
    };
    try {
        if (cut > 0) faults.cdnCutAfterBytes = cut;
        if (!eventsFile.empty()) options.eventsFile = eventsFile;
        if (!config.empty()) {
            try {
                // Only a syntax error is tied to the file here. The shape, an object of objects,
                // is checked by DevServer's constructor, which also puts the default channels in
                // place of an empty object.
                options.channels = nlohmann::json::parse(engine::ReadFileText(config));
            } catch (const nlohmann::json::parse_error& e) {
                ostrin::toolcli::Fail(config, e.what());
            }
        }
        if (!notice.empty()) options.updateNotice = engine::ReadFileText(notice);
        // Without the option, options.reportKey stays empty and reports are checked with an empty
        // key.
        if (!reportKey.empty() && !Ostrin::RunTime::Boot::LoginHttpSign::TryParseHex(reportKey, options.reportKey)) {
            ostrin::toolcli::Fail("--report-key", "not an even number of hexadecimal digits");
        }
        // The server gets a copy of the options, so options can still be read for the lines
        // printed below.
        ostrin::devserver::DevServer server(options, print);
        // The addresses come from the server and not from options, because a port that was taken
        // has been replaced by a free one.
        print("channel server " + server.ChannelUrl() + " (certificate " + server.certificateFile().string() + ")");
        for (const auto& name : server.ChannelNames()) print("  channel " + server.ChannelUrl("/channel/" + name));
        print("CDN " + (options.cdnFolder.empty() ? std::string("(no tree: --cdn)") : server.CdnUrl("/cdn") + " <- " + options.cdnFolder.string()));
        print("analytics " + server.CdnUrl("/report") + ", events at " + server.CdnUrl("/events"));
        print("update notice " + server.CdnUrl("/update-notice"));
        // The constructor returns only when both servers are running, so a script can wait for
        // this line before it sends its first request.
        print("ready; Ctrl-C stops");
        int signal = 0;
        // Both signals are blocked, so neither ends the process by itself: sigwait takes the
        // pending one and stores its number.
        sigwait(&stop, &signal);
        print(std::string("stopping (") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ")");
        return 0;
    } catch (const std::exception& e) {
        return ostrin::toolcli::Report(kTool, e);
    }
}
