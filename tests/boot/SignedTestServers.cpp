/*
 * Answers signed HTTP requests with scripted replies and keeps a record of them for tests to
 * inspect. A subclass registers a handler on http_; the handler works out the text the signature
 * should cover and passes it with body and key to Answer, which verifies, picks a reply, stores
 * the request and fills the response. The script, its position and the record share mutex_,
 * because a test may read or change them while requests are being answered.
 */
#include "boot/SignedTestServers.h"

#include <algorithm>

#include "devserver/SignedRequests.h"

namespace ostrin::test {

using devserver::CanonicalOfTarget;

namespace {

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
           });
}

}  // namespace

void SignedTestServer::Script(std::vector<ScriptedAnswer> answers) {
    std::lock_guard lock(mutex_);
    script_ = std::move(answers);
    // Restarts at the first new answer; seen_ is kept, so requests from before the call still
    // count there.
    answered_ = 0;
}

std::vector<SignedTestServer::Seen> SignedTestServer::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

void SignedTestServer::Answer(const loopback::LoopbackServer::RecordedRequest& request, httplib::Response& response,
                              const std::string& canonical, const std::vector<std::uint8_t>& body,
                              const std::vector<std::uint8_t>& key) {
    Seen seen{request, canonical, false, {}};
    for (const auto& [name, value] : request.headers) {
        for (const char* known : {"Content-Type", "X-BI-Token", "X-Token", "X-Timestamp", "X-Sign"}) {
            // Stores the known spelling, so a header that arrived as x-sign is listed as X-Sign.
            if (SameName(name, known)) seen.headerOrder.push_back(known);
        }
    }
    seen.signatureValid =
        devserver::SignatureVerifies(request.Header("X-Timestamp"), request.Header("X-Sign"), body, canonical, key);
    ScriptedAnswer answer{401, "bad signature"};
    {
        std::lock_guard lock(mutex_);
        // A rejected request does not use up an answer, since the short circuit skips the
        // increment. With two answers, the third valid request gets index min(2, 1) = 1, the last
        // one again.
        if (seen.signatureValid && !script_.empty()) answer = script_[std::min(answered_++, script_.size() - 1)];
        seen_.push_back(std::move(seen));
    }
    response.status = answer.status;
    response.set_content(answer.body, "application/json");
}

ChannelTestServer::ChannelTestServer(loopback::LoopbackServer::Scheme scheme, int port) : SignedTestServer(scheme, port) {}

void ChannelTestServer::ServeChannel(const std::string& channel) {
    http_.HandleRecorded("/channel/" + channel, [this](const loopback::LoopbackServer::RecordedRequest& request,
                                                       httplib::Response& response) {
        // Read on each request, so ExpectCanonical also affects channels already being served.
        const std::string canonical = expectedCanonical_ ? *expectedCanonical_ : CanonicalOfTarget(request.target, true);
        Answer(request, response, canonical, {}, {});
    });
}

void ChannelTestServer::ExpectCanonical(std::optional<std::string> canonical) { expectedCanonical_ = std::move(canonical); }

BiTestServer::BiTestServer(const std::string& path, bool serial) : SignedTestServer(loopback::LoopbackServer::Scheme::Http, 0, serial) {
    http_.HandleRecorded(path, [this](const loopback::LoopbackServer::RecordedRequest& request, httplib::Response& response) {
        const std::vector<std::uint8_t> body(request.body.begin(), request.body.end());
        Answer(request, response, CanonicalOfTarget(request.target, false), body, key_);
    });
}

void BiTestServer::ExpectKey(std::vector<std::uint8_t> key) { key_ = std::move(key); }

}  // namespace ostrin::test
