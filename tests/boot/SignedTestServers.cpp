#include "boot/SignedTestServers.h"

#include <algorithm>

#include "Boot/LoginHttpSign.h"

namespace ostrin::test {
namespace {

using Ostrin::RunTime::Boot::LoginHttpSign;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            out.push_back(char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
           });
}

}  // namespace

std::string CanonicalOfTarget(const std::string& target, bool decodeQuery) {
    const auto mark = target.find('?');
    const std::string path = target.substr(0, mark);
    LoginHttpSign::Query query;
    if (mark != std::string::npos) {
        std::string_view rest = std::string_view(target).substr(mark + 1);
        while (!rest.empty()) {
            const auto amp = rest.find('&');
            const std::string_view piece = rest.substr(0, amp);
            rest.remove_prefix(amp == std::string_view::npos ? rest.size() : amp + 1);
            if (piece.empty()) continue;
            const auto eq = piece.find('=');
            std::string key(piece.substr(0, eq));
            std::string value(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
            if (decodeQuery) {
                key = PercentDecode(key);
                value = PercentDecode(value);
            }
            query[key] = value;
        }
    }
    return LoginHttpSign::CanonicalApi(path, query);
}

void SignedTestServer::Script(std::vector<ScriptedAnswer> answers) {
    std::lock_guard lock(mutex_);
    script_ = std::move(answers);
    answered_ = 0;
}

std::vector<SignedTestServer::Seen> SignedTestServer::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

void SignedTestServer::Answer(const HttpTestServer::RecordedRequest& request, httplib::Response& response,
                              const std::string& canonical, const std::vector<std::uint8_t>& body,
                              const std::vector<std::uint8_t>& key) {
    Seen seen{request, canonical, false, {}};
    for (const auto& [name, value] : request.headers) {
        for (const char* known : {"Content-Type", "X-BI-Token", "X-Token", "X-Timestamp", "X-Sign"}) {
            if (SameName(name, known)) seen.headerOrder.push_back(known);
        }
    }
    const std::string timestamp = request.Header("X-Timestamp");
    if (AllDigits(timestamp) && timestamp.size() < 19) {
        const std::string expected = LoginHttpSign::BuildSignHex(body, canonical, std::stoll(timestamp), key);
        seen.signatureValid = request.Header("X-Sign") == expected;
    }
    ScriptedAnswer answer{401, "bad signature"};
    {
        std::lock_guard lock(mutex_);
        if (seen.signatureValid && !script_.empty()) answer = script_[std::min(answered_++, script_.size() - 1)];
        seen_.push_back(std::move(seen));
    }
    response.status = answer.status;
    response.set_content(answer.body, "application/json");
}

ChannelTestServer::ChannelTestServer(HttpTestServer::Scheme scheme, int port) : SignedTestServer(scheme, port) {}

void ChannelTestServer::ServeChannel(const std::string& channel) {
    http_.HandleRecorded("/channel/" + channel, [this](const HttpTestServer::RecordedRequest& request,
                                                       httplib::Response& response) {
        const std::string canonical = expectedCanonical_ ? *expectedCanonical_ : CanonicalOfTarget(request.target, true);
        Answer(request, response, canonical, {}, {});
    });
}

void ChannelTestServer::ExpectCanonical(std::optional<std::string> canonical) { expectedCanonical_ = std::move(canonical); }

BiTestServer::BiTestServer(const std::string& path, bool serial) : SignedTestServer(HttpTestServer::Scheme::Http, 0, serial) {
    http_.HandleRecorded(path, [this](const HttpTestServer::RecordedRequest& request, httplib::Response& response) {
        const std::vector<std::uint8_t> body(request.body.begin(), request.body.end());
        Answer(request, response, CanonicalOfTarget(request.target, false), body, key_);
    });
}

void BiTestServer::ExpectKey(std::vector<std::uint8_t> key) { key_ = std::move(key); }

}  // namespace ostrin::test
