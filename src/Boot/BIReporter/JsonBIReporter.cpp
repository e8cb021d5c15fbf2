/*
 * Turns an event and the stored device properties into one JSON text and posts it to the analytics
 * server. TrackJson builds the whole text before it returns, then hands it to PostReport, a
 * routine on the current frame loop. Each attempt there makes a new request and signs it with the
 * credentials held at that moment, so a token set between two attempts is used by the second. The
 * helpers at the end decide whether a failure earns another attempt and how the report is named in
 * the log.
 */
#include "Boot/BIReporter/JsonBIReporter.h"
#include "engine/core/ProcessState.h"

#include <algorithm>
#include <cctype>

#include "Boot/BIReporter/BiHttpAuth.h"
#include "Boot/BIReporter/ReportUtil.h"
#include "Boot/BuildCredentials.h"
#include "Boot/ChannelInfo.h"
#include "Boot/LoginHttpSign.h"
#include "Boot/RSSMgr.h"
#include "engine/app/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/Wait.h"

namespace Ostrin::RunTime::Boot {
namespace {

std::vector<std::uint8_t> Utf8Bytes(const std::string& text) { return {text.begin(), text.end()}; }

bool ContainsTimeout(const std::string& text) {
    std::string lower(text.size(), '\0');
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // outside ASCII would give where char is signed.
    std::transform(text.begin(), text.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.find("timeout") != std::string::npos;
}

}  // namespace

JsonBIReporter& JsonBIReporter::Instance() {
    // The comma expression makes the registration the initialiser of a static, so it runs once.
    // The hook destroys the instance, and the next call here builds a new one that reads the
    // token, address and device properties again.
    static const bool registered = (engine::RegisterProcessReset([] { instance.reset(); }), true);
    (void)registered;
    // Written with new because make_unique cannot reach the private constructor.
    if (!instance) instance.reset(new JsonBIReporter());
    return *instance;
}

JsonBIReporter::JsonBIReporter() : biToken(BuildCredentials::Get(BuildCredentials::BiToken)) {
    InitClientProps();
    // May still be empty at this point; PostReport asks again before it sends.
    biUrl = ChannelInfo::instance().GetBIReportURL();
}

// Runs only from the constructor, so the values are those of that moment: network_type stays
// "WiFi" even if the device later moves to the carrier's network.
void JsonBIReporter::InitClientProps() {
    using engine::Application;
    using engine::SystemInfo;
    _deviceProps.os = SystemInfo::operatingSystem();
    _deviceProps.os_family = ReportUtil::GetOSFamily();
    _deviceProps.device_id = SystemInfo::deviceUniqueIdentifier();
    _deviceProps.device_model = SystemInfo::deviceModel();
    _deviceProps.app_version = Application::version();
    _deviceProps.network_type = ReportUtil::GetNetworkType();
    _deviceProps.channel = RSSMgr::instance().channel();
    _deviceProps.lib = Application::identifier();
    _deviceProps.lib_version = Application::version();
    // Starts equal to device_id and keeps that value until SetDistinctId replaces it.
    _deviceProps.distinct_id = SystemInfo::deviceUniqueIdentifier();
    _deviceProps.CPUInfo = SystemInfo::processorType() + "+" + std::to_string(SystemInfo::processorCount());
    _deviceProps.GPUInfo = SystemInfo::graphicsDeviceName() + "+" + SystemInfo::graphicsDeviceType();
    _deviceProps.SystemMemorySize = std::to_string(SystemInfo::systemMemorySize()) + "MB";
}

void JsonBIReporter::TrackJson(std::string_view eventName, std::string_view scope, std::optional<std::string> dataJson) {
    if (!RSSMgr::instance().openBIReport()) return;
    // The properties are copied into the request, so a later SetDistinctId leaves reports already
    // started unchanged.
    const ReportRequest request{std::string(eventName), std::string(scope), _deviceProps, std::move(dataJson)};
    // The loop's own host owns the report: it ends with the loop at the latest.
    engine::FrameLoop::Current().routines().StartRoutine(PostReport(ToWireJson(request)));
}

// Takes the text by value: the coroutine outlives the call in TrackJson, and a reference to the
// temporary there would dangle after the first suspension.
engine::Task<void> JsonBIReporter::PostReport(std::string json) {
    // An address found here is kept in biUrl, so later reports skip the lookup.
    if (biUrl.empty()) biUrl = ChannelInfo::instance().GetBIReportURL();
    if (biUrl.empty()) {
        engine::Log::Warning("[BI] Report skipped: BiServer url is empty");
        co_return;
    }
    if (json.empty()) {
        engine::Log::Warning("[BI] Report skipped: request body is empty");
        co_return;
    }
    const std::string label = FormatBiDataLabel(json);
    for (int attempt = 1; attempt <= BiMaxAttempts; ++attempt) {
        const auto body = Utf8Bytes(json);
        auto request = engine::WebRequest::Post(biUrl, body);
        request->timeout = BiRequestTimeoutSeconds;
        request->SetRequestHeader("Content-Type", "application/json; charset=utf-8");
        if (!biToken.empty()) request->SetRequestHeader("X-BI-Token", biToken);
        std::string token;
        BiHttpAuth::Key key;
        BiHttpAuth::GetCredentials(token, key);
        // A null key becomes an empty byte array. The signature covers the same body bytes that
        // the request was made with.
        const LoginHttpSign::Bytes keyBytes = key ? LoginHttpSign::Bytes(*key) : LoginHttpSign::Bytes();
        for (const auto& [name, value] : LoginHttpSign::BuildBiAuthHeaders(biUrl, body, token, keyBytes)) {
            request->SetRequestHeader(name, value);
        }

        // The exception is copied out of the handler because co_await is not allowed inside a
        // catch block, and the pause before a retry needs it.
        std::optional<engine::WebRequestException> failure;
        try {
            auto operation = request->SendWebRequest();
            auto raising = operation.ThrowOnFailure();
            co_await raising;
        } catch (const engine::WebRequestException& e) {
            failure = e;
        }
        if (!failure) co_return;  // success: the answer is not read

        const std::string error = failure->what();
        const std::string detail = "result=" + std::string(engine::ToString(failure->result)) + ", error=" + error +
                                   ", code=" + std::to_string(failure->responseCode) + ", response=" + failure->text;
        const std::string attempts = std::to_string(attempt) + "/" + std::to_string(BiMaxAttempts);
        // With three attempts, transient failures of the first and second lead to a pause and a
        // new round, while the third falls through to the error below. A failure that is not
        // transient ends there at once, for example with attempts=1/3.
        if (IsRetryableFailure(failure->result, error) && attempt < BiMaxAttempts) {
            engine::Log::Warning("[BI] Report retry " + attempts + ": " + label + ", " + detail + ", url=" + biUrl);
            // Unscaled time keeps the pause at one real second when the game time is slowed or
            // stopped.
            co_await engine::Delay(double(BiRetryDelay.count()), engine::TimeKind::Unscaled);
            continue;  // the request is released as the next attempt begins
        }
        engine::Log::Error("[BI] Report give up: " + label + ", attempts=" + attempts + ", " + detail + ", url=" + biUrl +
                           ", body=" + json);
        co_return;
    }
}

// A connection error is retried whatever its text says. Other results are retried only if their
// text contains "timeout" in any letter case, so "Request Timeout" qualifies and an empty text
// does not.
bool JsonBIReporter::IsRetryableFailure(engine::WebRequestResult result, const std::string& error) {
    if (result == engine::WebRequestResult::ConnectionError) return true;
    if (error.empty()) return false;
    return ContainsTimeout(error);
}

// Reads the wire text back into a record to name the report in the log, without the device
// properties: event "login" with scope "boot" and no data gives "event=login, scope=boot". Text
// that cannot be read as a report is shown whole, and no exception leaves the method, so a bad
// label cannot stop the sending.
std::string JsonBIReporter::FormatBiDataLabel(const std::string& json) {
    try {
        const auto parsed = RecordBinding::Json::parse(json);
        if (parsed.is_null()) return "body=" + json;
        const auto request = parsed.get<ReportRequest>();
        const std::string head = "event=" + request.event_name.value_or("") + ", scope=" + request.scope.value_or("");
        if (!request.data || request.data->empty()) return head;
        return head + ", data=" + *request.data;
    } catch (...) {
        return "body=" + json;
    }
}

}  // namespace Ostrin::RunTime::Boot
