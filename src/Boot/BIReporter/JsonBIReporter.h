#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Boot/BIReporter/ReportRequest.h"
#include "engine/core/Task.h"
#include "engine/net/WebRequest.h"

namespace ostrin::test {
struct BootTestAccess;
}

namespace Ostrin::RunTime::Boot {

// Sends analytics events to the analytics server of the channel configuration: one
// signed JSON POST per event, fire-and-forget, up to three attempts one real second
// apart for failures that look transient. Reports in flight run as routines of the
// frame loop, so none outlives it. Main thread only.
class JsonBIReporter {
public:
    static constexpr int BiRequestTimeoutSeconds = 5;
    static constexpr int BiMaxAttempts = 3;
    static constexpr std::chrono::seconds BiRetryDelay{1};

    // Created on first use; needs the build settings and the credential "biToken".
    static JsonBIReporter& Instance();

    // Starts a report and returns at once; nothing at all when the build turns reporting
    // off. The payload is written as its JSON text.
    template <class Payload>
    void Track(std::string_view eventName, std::string_view scope, const Payload& data) {
        TrackJson(eventName, scope, RecordBinding::Json(data).dump(-1, ' ', false, RecordBinding::Json::error_handler_t::replace));
    }
    void Track(std::string_view eventName, std::string_view scope) { TrackJson(eventName, scope, std::nullopt); }

    // Replaces distinct_id of every later report; none leaves it out.
    void SetDistinctId(std::optional<std::string> distinctId) { _deviceProps.distinct_id = std::move(distinctId); }

    // The analytics server's address; "" until known.
    std::string biUrl;
    // The access token sent as "X-BI-Token" (none sent when empty).
    std::string biToken;

private:
    friend struct ostrin::test::BootTestAccess;
    JsonBIReporter();

    void TrackJson(std::string_view eventName, std::string_view scope, std::optional<std::string> dataJson);
    engine::Task<void> PostReport(std::string json);
    static bool IsRetryableFailure(engine::WebRequestResult result, const std::string& error);
    static std::string FormatBiDataLabel(const std::string& json);
    void InitClientProps();

    ClientProps _deviceProps;
    static inline std::unique_ptr<JsonBIReporter> instance;
};

}  // namespace Ostrin::RunTime::Boot
