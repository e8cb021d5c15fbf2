/*
 * Converts the report records to and from JSON and renders the text that is sent. One macro lists
 * the device properties, and both directions of ClientProps expand from it, so a new member of the
 * struct is neither written nor read until it joins that list.
 */
#include "Boot/BIReporter/ReportRequest.h"

namespace Ostrin::RunTime::Boot {
namespace {

using RecordBinding::Json;

void Put(Json& json, const char* key, const std::optional<std::string>& value) {
    if (value) json[key] = *value;
}

// Each name serves as struct member and as JSON key alike, so renaming a member also changes the
// wire format.
#define OSTRIN_CLIENT_PROPS(X)                                                                             \
    X(os) X(os_family) X(device_id) X(device_model) X(app_version) X(network_type) X(channel) X(lib)       \
    X(lib_version) X(distinct_id) X(CPUInfo) X(GPUInfo) X(SystemMemorySize)

}  // namespace

void to_json(Json& json, const ClientProps& props) {
    json = Json::object();
// X(os) expands to Put(json, "os", props.os);
#define X(field) Put(json, #field, props.field);
    OSTRIN_CLIENT_PROPS(X)
#undef X
}

void from_json(const Json& json, ClientProps& props) {
    using namespace RecordBinding;
// Each expansion ends in a comma; the last one is harmless because a braced list may end with a
// comma.
#define X(field) {#field, [&](const Json& v) { props.field = Text(v, "ClientProps." #field); }},
    BindObject(json, "ClientProps", {OSTRIN_CLIENT_PROPS(X)});
#undef X
}

void to_json(Json& json, const ReportRequest& request) {
    json = Json::object();
    Put(json, "event_name", request.event_name);
    Put(json, "scope", request.scope);
    if (request.props) json["props"] = *request.props;
    Put(json, "data", request.data);
}

void from_json(const Json& json, ReportRequest& request) {
    using namespace RecordBinding;
    BindObject(json, "ReportRequest",
               {{"event_name", [&](const Json& v) { request.event_name = Text(v, "ReportRequest.event_name"); }},
                {"scope", [&](const Json& v) { request.scope = Text(v, "ReportRequest.scope"); }},
                {"props", [&](const Json& v) { request.props = Record<ClientProps>(v, "ReportRequest.props"); }},
                {"data", [&](const Json& v) { request.data = Text(v, "ReportRequest.data"); }}});
}

std::string ToWireJson(const ReportRequest& request) {
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw.
    return Json(request).dump(-1, ' ', false, Json::error_handler_t::replace);
}

#undef OSTRIN_CLIENT_PROPS

}  // namespace Ostrin::RunTime::Boot
