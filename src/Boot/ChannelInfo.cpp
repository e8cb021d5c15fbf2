/*
 * Requests the channel configuration until a usable one arrives, then answers questions from it.
 * LoadChannelInfo builds one signed path, sends it in a loop, and passes each answer through
 * ParseRoot and TryExtractChannelData. An accepted object is kept as received in curChannelInfo_,
 * and ApplyCurConfig binds it into curConfig_. The simple getters read the bound record, while
 * GetCurServerEntries goes back to the received object. Until a load has succeeded they give empty
 * results.
 */
#include "Boot/ChannelInfo.h"
#include "engine/core/ProcessState.h"

#include <stdexcept>

#include "Boot/BootLanguageMgr.h"
#include "Boot/BootWindow.h"
#include "Boot/Booter.h"
#include "Boot/BuildCredentials.h"
#include "Boot/LoginHttpSign.h"
#include "Boot/RSSMgr.h"
#include "engine/app/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Wait.h"
#include "engine/net/WebRequest.h"
#include "engine/sdk/AppStore.h"
#include "engine/text/JsonInput.h"

namespace Ostrin::RunTime::Boot {
namespace {

// Status texts of the boot window while the configuration is requested, and after an
// attempt failed.
constexpr std::int32_t kStatusRequesting = -40131563;
constexpr std::int32_t kStatusFailed = -1120028180;

std::string TextOf(const std::optional<std::string>& text) { return text.value_or(std::string()); }

// The answer's root object: none for an empty answer or the JSON literal null. Throws
// std::runtime_error for anything else that is not a JSON object.
std::optional<ChannelInfo::Json> ParseRoot(const std::string& body) {
    // These four characters are the whitespace JSON allows. A blank answer gives none, which the
    // load loop treats as a failed attempt and retries, whereas the exceptions thrown below end
    // the load.
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    ChannelInfo::Json root;
    try {
        root = engine::ParseJsonInput<ChannelInfo::Json>(body);
    } catch (const engine::JsonInputError& e) {
        throw std::runtime_error(std::string("channel configuration: the answer is not JSON: ") + e.what());
    }
    if (root.is_null()) return std::nullopt;
    if (!root.is_object()) {
        throw std::runtime_error(std::string("channel configuration: the answer is a JSON ") + root.type_name() +
                                 ", not an object");
    }
    return root;
}

// A "msg" as the log shows it: a text without quotes, null as "", anything else as JSON.
std::string MessageText(const ChannelInfo::Json& msg) {
    if (msg.is_string()) return msg.get<std::string>();
    if (msg.is_null()) return "";
    // An indent of -1 keeps the JSON on one line. The replace handler substitutes invalid UTF-8,
    // which dump would otherwise answer with an exception.
    return msg.dump(-1, ' ', false, ChannelInfo::Json::error_handler_t::replace);
}

}  // namespace

std::string ChannelInfo::TrimTrailingSlashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

ChannelInfo& ChannelInfo::instance() {
    static const bool registered = (engine::RegisterProcessReset([] { _instance.reset(); }), true);
    (void)registered;
    // Created on demand, also again after a process reset has destroyed the previous object; a
    // reference obtained before the reset must not be used after it.
    if (!_instance) _instance.reset(new ChannelInfo());
    return *_instance;
}

std::string ChannelInfo::FixedChannelInfoUrl() {
    // GetAddress rejects an empty value, so front() and back() below have a character to read.
    const std::string host = BuildCredentials::GetAddress(BuildCredentials::ChannelServerHost);
    // The port is fixed: the setting names the host alone (an IPv6 address in brackets).
    const bool bracketed = host.front() == '[' && host.back() == ']' && host.find(']') == host.size() - 1;
    // "[::1]" passes because its only "]" is the last character. "h:80" and "[::1]:80" are
    // refused: neither counts as bracketed and both contain a colon.
    if (!bracketed && host.find_first_of(":[]") != std::string::npos) {
        throw std::runtime_error("build settings: setting '" + std::string(BuildCredentials::ChannelServerHost) +
                                 "' must name a host without a port: " + host);
    }
    return "https://" + host + ":9001";
}

engine::Task<ChannelInfo::Json> ChannelInfo::LoadChannelInfo(std::optional<std::string> url) {
    // The channel, user, device, debug flag and platform are read once, before the loop, so each
    // retry sends the same address and signs the same path.
    const std::string channel = RSSMgr::instance().channel().value_or("");
    auto userIdTask = ResolveChannelUserId();
    const std::string userId = co_await userIdTask;
    const std::string deviceId = engine::SystemInfo::deviceUniqueIdentifier();
    const bool isDebug = ResolveRequestIsDebug();
    const std::string platform = ResolveRequestPlatform();
    const std::string canonicalApi = BuildChannelCanonicalApi(channel, userId, deviceId, isDebug, platform);
    const std::string address =
        url && !url->empty() ? *url : TrimTrailingSlashes(FixedChannelInfoUrl()) + canonicalApi;
    _channelInfoUrl = address;

    // There is no limit on attempts: the loop ends only with a usable configuration or an
    // exception.
    for (;;) {
        engine::Log::Info("服务器列表地址:" + address);
        BootWindow::instance().SetStatus(BootLanguageMgr::Instance().Get(kStatusRequesting));
        auto request = engine::WebRequest::Get(address);
        // The headers are built anew for each attempt and sign canonicalApi, even when the
        // caller's url is the address requested.
        for (const auto& [name, value] : LoginHttpSign::BuildAuthHeaders(canonicalApi, {}, "", {})) {
            request->SetRequestHeader(name, value);
        }
        auto operation = request->SendWebRequest();
        co_await operation;
        if (request->result() == engine::WebRequestResult::Success) {
            const std::string body = request->text();
            engine::Log::Info("服务器列表内容:" + body);
            std::optional<Json> root;
            // Disposes of the request before passing the parse error on; that error leaves the
            // loop, so a malformed answer is not asked for again.
            try {
                root = ParseRoot(body);
            } catch (...) {
                request->Dispose();
                throw;
            }
            request->Dispose();
            std::optional<Json> data;
            std::optional<std::string> errMsg;
            if (TryExtractChannelData(root, data, errMsg)) {
                // Must come before ApplyCurConfig, which takes its input from this member.
                curChannelInfo_ = std::move(data);
                ApplyCurConfig();
                // The caller receives a copy, so changing it does not affect the stored object.
                co_return *curChannelInfo_;
            }
            engine::Log::Error("渠道配置解析失败: " + TextOf(errMsg) + " url=" + address);
        } else {
            engine::Log::Error(request->error() + "/" + address);
            request->Dispose();
        }
        // Both a failed transfer and an answer without usable data arrive here; the pause keeps
        // the loop from hammering the server.
        BootWindow::instance().SetStatus(BootLanguageMgr::Instance().Get(kStatusFailed));
        co_await engine::Delay(1.0);
    }
}

engine::Task<std::string> ChannelInfo::ResolveChannelUserId() {
    // The user id is optional: no account, an empty openId or a failed store query all give "",
    // and the channel request still goes out.
    try {
        auto query = engine::AppStore::GetCurrentAccount();
        const auto account = co_await query;
        co_return account && !account->openId.empty() ? account->openId : std::string();
    } catch (const std::exception& e) {
        engine::Log::Warning(std::string("获取商店账号 openId 失败: ") + e.what());
    }
    co_return std::string();
}

bool ChannelInfo::ResolveRequestIsDebug() {
    // Without a driver the request counts as a release one.
    const Booter* booter = Booter::instance();
    return booter && booter->isDebugMode;
}

std::string ChannelInfo::ResolveRequestPlatform() {
    switch (engine::Application::platform()) {
        case engine::RuntimePlatform::Desktop: return std::string(PlatformPc);
        case engine::RuntimePlatform::IPhonePlayer: return std::string(PlatformIos);
        default: return std::string(PlatformAndroid);
    }
}

std::string ChannelInfo::BuildChannelCanonicalApi(const std::optional<std::string>& channel,
                                                  const std::optional<std::string>& userId,
                                                  const std::optional<std::string>& deviceId, bool isDebug,
                                                  const std::optional<std::string>& platform) {
    const std::string path = "/channel/" + TextOf(channel);
    // The order of this list does not matter, as CanonicalApi sorts it. Channel "x", user "u1",
    // device "d1", no debug and no platform give
    // "/channel/x?deviceId=d1&isDebug=false&platform=android&userId=u1".
    const LoginHttpSign::Query query = {
        {"userId", TextOf(userId)},
        {"deviceId", TextOf(deviceId)},
        {"isDebug", isDebug ? "true" : "false"},
        {"platform", platform && !platform->empty() ? *platform : std::string(PlatformAndroid)},
    };
    return LoginHttpSign::CanonicalApi(path, query);
}

bool ChannelInfo::TryExtractChannelData(const std::optional<Json>& root, std::optional<Json>& data,
                                        std::optional<std::string>& errMsg) {
    // Both outputs are cleared first, so nothing from an earlier attempt survives: success sets
    // only data, failure only errMsg.
    data.reset();
    errMsg.reset();
    if (!root) {
        errMsg = "响应为空";
        return false;
    }
    // The wrapper form is tried first, and its code is looked at only when "data" is an object.
    // {"code":0,"data":{}} is accepted; {"code":5,"data":{}} fails with "code=5", or with the text
    // of "msg" if there is one; {"code":5} alone ends at the missing-data message.
    if (auto dataIt = root->find("data"); dataIt != root->end() && dataIt->is_object()) {
        // Any non-zero integer is an error code, also one beyond 32 bits.
        if (auto code = root->find("code"); code != root->end() && code->is_number_integer() && *code != 0) {
            if (auto msg = root->find("msg"); msg != root->end()) {
                errMsg = MessageText(*msg);
            } else {
                errMsg = "code=" + code->dump();
            }
            return false;
        }
        data = *dataIt;
        return true;
    }
    // One of these two keys at the top level is enough to take the whole answer as the
    // configuration.
    if (root->contains("CDN") || root->contains("List")) {
        data = *root;
        return true;
    }
    errMsg = "缺少 data 字段";
    return false;
}

void ChannelInfo::ApplyCurConfig() {
    // Cleared before binding: if get throws, no record of an earlier configuration remains. The
    // new one is completed in a local and moved in last.
    curConfig_.reset();
    if (!curChannelInfo_) return;
    ChannelConfig config = curChannelInfo_->get<ChannelConfig>();
    // Guarantees that List has a value whenever CurConfig() is not null.
    if (!config.List) config.List.emplace();
    curConfig_ = std::move(config);
}

bool ChannelInfo::IsWhite() const { return curConfig_ && curConfig_->White; }
std::string ChannelInfo::GetResFlag() const { return curConfig_ ? TextOf(curConfig_->resFlag) : std::string(); }
std::string ChannelInfo::GetBIReportURL() const { return curConfig_ ? TextOf(curConfig_->BiServer) : std::string(); }
std::string ChannelInfo::GetCurUpdateNoticeURL() const {
    return curConfig_ ? TextOf(curConfig_->UpdateNotice) : std::string();
}
std::string ChannelInfo::GetCurNoticeURL() const { return curConfig_ ? TextOf(curConfig_->Notice) : std::string(); }
std::string ChannelInfo::GetCurPrivateAgreement_1_URL() const {
    return curConfig_ ? TextOf(curConfig_->PrivateAgreement_1) : std::string();
}
std::string ChannelInfo::GetCurPrivateAgreement_2_URL() const {
    return curConfig_ ? TextOf(curConfig_->PrivateAgreement_2) : std::string();
}

std::string ChannelInfo::GetCurHomeCdnURL() const {
    if (!curConfig_ || !curConfig_->CDN || curConfig_->CDN->empty() || !curConfig_->resFlag ||
        curConfig_->resFlag->empty()) {
        return "";
    }
    return TrimTrailingSlashes(*curConfig_->CDN) + "/" + *curConfig_->resFlag;
}

bool ChannelInfo::IsAppleSignupEnabled() const {
    if (!curConfig_ || !curConfig_->Params) return false;
    const ChannelParams& params = *curConfig_->Params;
    // The general switch wins; the version list matters only when it is off.
    if (params.OnAppleSignup) return true;
    if (!params.AppleSignupVersion) return false;
    const std::string& version = engine::Application::version();
    for (const auto& element : *params.AppleSignupVersion) {
        // The whole text must match: an entry "1.2" does not enable version "1.2.0".
        if (element == version) return true;
    }
    return false;
}

std::vector<ChannelServerEntry> ChannelInfo::GetCurServerEntries() const {
    std::vector<ChannelServerEntry> entries;
    if (!curChannelInfo_) return entries;
    // Reads the received object, not curConfig_->List, because that map sorts by name: servers
    // sent as "b", "a" stay in that order here.
    const auto list = curChannelInfo_->find("List");
    if (list == curChannelInfo_->end() || list->is_null()) return entries;
    if (!list->is_object()) RecordBinding::Mismatch("ChannelInfo.List", "an object", *list);
    for (const auto& [name, value] : list->items()) {
        auto entry = RecordBinding::Record<ChannelServerEntry>(value, "ChannelInfo.List." + name);
        if (!entry) continue;
        // An entry without a name takes its key, so each entry returned carries the name the list
        // knows it by, unless it brought its own.
        if (!entry->Name || entry->Name->empty()) entry->Name = name;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

}  // namespace Ostrin::RunTime::Boot
