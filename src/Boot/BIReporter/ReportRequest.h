#pragma once
#include <optional>
#include <string>

#include "Boot/RecordBinding.h"

namespace Ostrin::RunTime::Boot {

// The device properties of analytics reports, gathered once. A member that is none is
// left out of the JSON.
struct ClientProps {
    std::optional<std::string> os;
    std::optional<std::string> os_family;
    std::optional<std::string> device_id;
    std::optional<std::string> device_model;
    std::optional<std::string> app_version;
    std::optional<std::string> network_type;
    std::optional<std::string> channel;
    std::optional<std::string> lib;
    std::optional<std::string> lib_version;
    std::optional<std::string> distinct_id;
    std::optional<std::string> CPUInfo;
    std::optional<std::string> GPUInfo;
    std::optional<std::string> SystemMemorySize;
};

// One analytics report as its JSON body: members in this order, nones left out, the
// payload ("data") as a JSON text.
struct ReportRequest {
    std::optional<std::string> event_name;
    std::optional<std::string> scope;
    std::optional<ClientProps> props;
    std::optional<std::string> data;
};

void to_json(RecordBinding::Json& json, const ClientProps& props);
void from_json(const RecordBinding::Json& json, ClientProps& props);
void to_json(RecordBinding::Json& json, const ReportRequest& request);
void from_json(const RecordBinding::Json& json, ReportRequest& request);

// The compact wire form: UTF-8, no byte-order mark, letters outside ASCII unescaped.
std::string ToWireJson(const ReportRequest& request);

}  // namespace Ostrin::RunTime::Boot
