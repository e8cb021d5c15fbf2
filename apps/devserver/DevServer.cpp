/*
 * Runs two loopback servers that play a game's channel service over HTTPS and its CDN, analytics
 * sink and control endpoint over HTTP. The constructor checks the options, starts both servers,
 * copies the certificate out and then registers the routes. Requests arrive on the servers'
 * threads, and their handlers share the faults, the events and the counter under one mutex. New
 * CDN faults take effect when ServeCdn registers the folder again, while channelDown is read at
 * each channel request. Placeholders in the channel texts are expanded at answer time, when the
 * real ports are known.
 */
#include "devserver/DevServer.h"

#include <stdexcept>

#include "devserver/SignedRequests.h"
#include "engine/text/AtomicFile.h"
#include "engine/core/FileIo.h"

namespace ostrin::devserver {
namespace fs = std::filesystem;
using loopback::LoopbackServer;

namespace {

// Replaces the occurrences of from in place. The search goes on behind the inserted text, so a
// replacement that itself contains from is not expanded again and the loop ends. from must not be
// empty.
void Replace(std::string& text, std::string_view from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The channel answer {code, msg, data}, in that order.
std::string Wrapper(int code, const std::string& msg, const nlohmann::json& data = nullptr) {
    // Joined by hand because nlohmann::json sorts the keys of an object, which would give code,
    // data, msg. dump() quotes and escapes the message. Wrapper(401, "bad signature") gives
    // {"code":401,"msg":"bad signature","data":null}.
    return "{\"code\":" + std::to_string(code) + ",\"msg\":" + nlohmann::json(msg).dump() + ",\"data\":" + data.dump() + "}";
}

// A server on the given port, or on a free one when that is taken.
std::unique_ptr<LoopbackServer> Start(LoopbackServer::Scheme scheme, int port, const std::string& what,
                                      const DevServer::Printer& print) {
    try {
        return std::make_unique<LoopbackServer>(scheme, port);
    } catch (const std::runtime_error&) {
        // Port 0 already asked for a free port, so a second try would be the same; the failure
        // goes to the caller.
        if (port == 0) throw;
        auto server = std::make_unique<LoopbackServer>(scheme, 0);
        print("port " + std::to_string(port) + " is taken; the " + what + " uses port " +
              std::to_string(server->port()));
        return server;
    }
}

}  // namespace

// Keys are applied one after another, so an exception midway leaves the earlier ones changed.
// AnswerControl therefore calls this on a copy.
void Faults::Apply(const nlohmann::json& changes) {
    if (!changes.is_object()) throw std::invalid_argument("the faults must be a JSON object");
    for (auto item = changes.begin(); item != changes.end(); ++item) {
        const std::string key = item.key();
        const nlohmann::json& value = item.value();
        // Converts to the type of the field it is given: 2.7 is stored as 2 in channelDown, but as
        // 2.7 in cdnDelaySeconds.
        auto number = [&](auto& field) {
            if (!value.is_number()) throw std::invalid_argument("\"" + key + "\" must be a number");
            field = value.get<std::remove_reference_t<decltype(field)>>();
        };
        if (key == "channelDown") number(channelDown);
        else if (key == "cdnStatus") number(cdnStatus);
        else if (key == "cdnDelaySeconds") number(cdnDelaySeconds);
        else if (key == "cdnDripBytes") number(cdnDripBytes);
        else if (key == "cdnDripIntervalSeconds") number(cdnDripIntervalSeconds);
        else if (key == "cdnCutAfterBytes") {
            // The parser stores a whole number without a minus sign as unsigned, so 4096 is taken
            // while -1 and 1.5 are refused. Null removes the cut.
            if (value.is_null()) cdnCutAfterBytes.reset();
            else if (value.is_number_unsigned()) cdnCutAfterBytes = value.get<std::size_t>();
            else throw std::invalid_argument("\"cdnCutAfterBytes\" must be a count or null");
        } else if (key == "cdnIgnoreRanges") {
            if (!value.is_boolean()) throw std::invalid_argument("\"cdnIgnoreRanges\" must be true or false");
            cdnIgnoreRanges = value.get<bool>();
        } else {
            throw std::invalid_argument("unknown fault \"" + key + "\"");
        }
    }
}

// The placeholders stay in the configuration until Expanded fills them in, because the ports are
// settled only once the servers have started.
nlohmann::json DevServerOptions::DefaultChannels() {
    return nlohmann::json::parse(R"({
  "official": {
    "White": false,
    "CDN": "{cdn}/cdn",
    "resFlag": "",
    "Notice": "{cdn}/notice",
    "UpdateNotice": "{cdn}/update-notice",
    "PrivateAgreement_1": "{cdn}/privacy/user-agreement.html",
    "PrivateAgreement_2": "{cdn}/privacy/privacy-policy.html",
    "BiServer": "{cdn}/report"
  }
})");
}

std::string DevServerOptions::DefaultUpdateNotice() {
    return "新版本已经准备好。\n更新后即可继续游戏。";
}

nlohmann::json ReceivedEvent::ToJson() const {
    nlohmann::json out = nlohmann::json::object();
    if (body.is_object()) {
        // A key that the report lacks is left out, not set to null. A body that is no object gives
        // just signatureValid and body.
        for (const char* key : {"event_name", "scope", "data"}) {
            if (auto it = body.find(key); it != body.end()) out[key] = *it;
        }
    }
    out["signatureValid"] = signatureValid;
    out["body"] = body;
    return out;
}

DevServer::DevServer(DevServerOptions options, Printer print)
    : options_(std::move(options)), print_(std::move(print)), faults_(options_.faults) {
    if (options_.host != "127.0.0.1") {
        throw std::invalid_argument("--host: only 127.0.0.1 is served, not " + options_.host);
    }
    if (options_.channels.is_null() || options_.channels.empty()) options_.channels = DevServerOptions::DefaultChannels();
    if (!options_.channels.is_object()) throw std::invalid_argument("--config: must be a JSON object of channels");
    for (const auto& [name, config] : options_.channels.items()) {
        if (!config.is_object()) throw std::invalid_argument("--config: channel \"" + name + "\" is not an object");
    }
    if (!options_.cdnFolder.empty() && !fs::is_directory(options_.cdnFolder)) {
        throw std::invalid_argument("--cdn: " + options_.cdnFolder.string() + " is not a folder");
    }
    // Both servers start after the checks above, so an option refused there opens no port.
    channel_ = Start(LoopbackServer::Scheme::Https, options_.channelPort, "channel server", print_);
    cdn_ = Start(LoopbackServer::Scheme::Http, options_.cdnPort, "CDN", print_);
    // The server makes a new certificate at each start and keeps it in a temporary folder that it
    // removes at the end, so clients need this copy, taken from the current run.
    engine::WriteFileAtomically(options_.certificateFile, engine::ReadFileText(channel_->certificateFile()));

    for (const auto& [name, config] : options_.channels.items()) {
        // The handler outlives this loop, so it holds its own copy of the channel name.
        channel_->HandleRecorded("/channel/" + name,
                                 [this, name = name](const LoopbackServer::RecordedRequest& request,
                                                     httplib::Response& response) { AnswerChannel(name, request, response); });
    }
    cdn_->HandleRecorded("/report", [this](const auto& request, auto& response) { AnswerReport(request, response); });
    cdn_->HandleRecorded("/control/faults", [this](const auto& request, auto& response) { AnswerControl(request, response); });
    cdn_->Handle("/events", [this](const httplib::Request&, httplib::Response& response) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& event : events()) list.push_back(event.ToJson());
        response.set_content(list.dump(), "application/json");
    });
    cdn_->Serve("/update-notice", options_.updateNotice);
    ServeCdn();
}

DevServer::~DevServer() {
    // The handlers use the members below: stop the servers first.
    cdn_.reset();
    channel_.reset();
}

std::vector<std::string> DevServer::ChannelNames() const {
    std::vector<std::string> names;
    for (const auto& [name, config] : options_.channels.items()) names.push_back(name);
    return names;
}

std::vector<ReceivedEvent> DevServer::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::size_t DevServer::channelRequests() const {
    std::lock_guard lock(mutex_);
    return channelRequests_;
}

std::vector<LoopbackServer::RecordedRequest> DevServer::cdnRequests() const {
    // requests() returns a copy, so the filter leaves the server's own record whole.
    auto requests = cdn_->requests();
    std::erase_if(requests, [](const LoopbackServer::RecordedRequest& request) { return !request.target.starts_with("/cdn/"); });
    return requests;
}

void DevServer::SetFaults(const Faults& faults) {
    {
        // The lock must end before ServeCdn, which takes the same mutex: a std::mutex cannot be
        // locked twice by one thread.
        std::lock_guard lock(mutex_);
        faults_ = faults;
    }
    ServeCdn();
}

// Registers the folder again, which replaces the route at /cdn together with its fault; a response
// already under way keeps the fault it started with. Without a folder there is no such route and
// its paths answer 404.
void DevServer::ServeCdn() {
    if (options_.cdnFolder.empty()) return;
    loopback::Fault fault;
    {
        std::lock_guard lock(mutex_);
        fault.status = faults_.cdnStatus;
        fault.delaySeconds = faults_.cdnDelaySeconds;
        fault.cutAfterBytes = faults_.cdnCutAfterBytes;
        fault.dripBytes = faults_.cdnDripBytes;
        fault.dripIntervalSeconds = faults_.cdnDripIntervalSeconds;
        fault.ignoreRanges = faults_.cdnIgnoreRanges;
    }
    cdn_->ServeFolder("/cdn", options_.cdnFolder, fault);
}

// Works on a copy and goes down through arrays and objects. Object keys stay as they are, and so
// do numbers, booleans and nulls: in {"CDN": "{cdn}/cdn", "White": false} only the CDN text
// changes.
nlohmann::json DevServer::Expanded(const nlohmann::json& value) const {
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        Replace(text, "{cdn}", cdn_->Url());
        Replace(text, "{channel}", channel_->Url());
        return text;
    }
    if (value.is_structured()) {
        nlohmann::json out = value;
        for (auto& item : out) item = Expanded(item);
        return out;
    }
    return value;
}

void DevServer::Print(const std::string& line) const {
    if (print_) print_(line);
}

void DevServer::AnswerChannel(const std::string& channel, const LoopbackServer::RecordedRequest& request,
                              httplib::Response& response) {
    // A channel request is signed over an empty body and with an empty key, so only its target and
    // timestamp count here.
    const bool valid = SignatureVerifies(request.Header("X-Timestamp"), request.Header("X-Sign"), {},
                                         CanonicalOfTarget(request.target, true), {});
    bool down = false;
    {
        // A refused request is counted but does not use up channelDown: with channelDown at 1, a
        // badly signed request gets 401 and the next well signed one gets the 503. The decision is
        // taken under the lock, so two requests at once cannot both use the last one.
        std::lock_guard lock(mutex_);
        ++channelRequests_;
        if (valid && faults_.channelDown > 0) {
            --faults_.channelDown;
            down = true;
        }
    }
    if (!valid) {
        Print("channel " + channel + ": refused, the signature does not verify");
        response.status = 401;
        response.set_content(Wrapper(401, "bad signature"), "application/json");
    } else if (down) {
        Print("channel " + channel + ": answered 503 (channel down)");
        response.status = 503;
        response.set_content(Wrapper(503, "channel server down"), "application/json");
    } else {
        Print("channel " + channel + ": configuration sent");
        response.set_content(Wrapper(0, "ok", Expanded(options_.channels[channel])), "application/json");
    }
}

void DevServer::AnswerReport(const LoopbackServer::RecordedRequest& request, httplib::Response& response) {
    const std::span<const std::uint8_t> body(reinterpret_cast<const std::uint8_t*>(request.body.data()), request.body.size());
    ReceivedEvent event;
    // The signature covers the bytes as they arrived, so it is checked on the raw body and not on
    // the parsed JSON.
    event.signatureValid = SignatureVerifies(request.Header("X-Timestamp"), request.Header("X-Sign"), body,
                                             CanonicalOfTarget(request.target, false), options_.reportKey);
    // With exceptions off, text that is no JSON gives a discarded value, which becomes null so
    // that the event can still be stored and listed.
    event.body = nlohmann::json::parse(request.body, nullptr, false);
    if (event.body.is_discarded()) event.body = nullptr;
    const nlohmann::json line = event.ToJson();
    {
        // A report whose signature fails is kept too, marked by signatureValid. List and file grow
        // under one lock, so both have the same order.
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        if (options_.eventsFile) engine::AppendFileBytes(*options_.eventsFile, line.dump() + "\n");
    }
    std::string text = "analytics " + line.value("event_name", std::string("?")) + " " + line.value("scope", std::string("?"));
    if (line.contains("data") && line["data"].is_string()) text += " " + line["data"].get<std::string>();
    Print(text + (event.signatureValid ? "" : " (refused: the signature does not verify)"));
    response.status = event.signatureValid ? 200 : 401;
    response.set_content(event.signatureValid ? Wrapper(0, "ok") : Wrapper(401, "bad signature"), "application/json");
}

void DevServer::AnswerControl(const LoopbackServer::RecordedRequest& request, httplib::Response& response) {
    if (request.method != "POST") {
        response.status = 405;
        return;
    }
    try {
        // The changes go to a copy first: a bad key or value anywhere in the body answers 400 and
        // leaves the faults in force as they were.
        Faults changed;
        {
            std::lock_guard lock(mutex_);
            changed = faults_;
        }
        changed.Apply(nlohmann::json::parse(request.body));
        SetFaults(changed);
        Print("faults changed: " + request.body);
        response.set_content(Wrapper(0, "ok"), "application/json");
    } catch (const std::exception& e) {
        response.status = 400;
        response.set_content(Wrapper(400, e.what()), "application/json");
    }
}

}  // namespace ostrin::devserver
