/*
 * Turns the JSON settings record into its struct and derives a number and a dotted text from its
 * three version codes. Both are computed on each call, so they follow later changes to the codes.
 */
#include "Plugins/ResourceServiceSettings/ResourceServiceSettings.h"

#include <stdexcept>

#include "engine/text/JsonFields.h"

using engine::json_fields::ReadFlag;
using engine::json_fields::ReadInteger;
using engine::json_fields::ReadText;

std::int32_t ResourceServiceSettings::codeVersion() const {
    // Unsigned arithmetic lets a large result wrap, where signed overflow would be undefined.
    // Codes 1, 2, 3 give 1002003; 3000, 0, 0 gives 3000000000, which returns as -1294967296.
    const auto wrapped = static_cast<std::uint32_t>(milestoneCode) * 1000000u + static_cast<std::uint32_t>(releaseCode) * 1000u +
                         static_cast<std::uint32_t>(debugCode);
    return static_cast<std::int32_t>(wrapped);
}

std::string ResourceServiceSettings::codeVersionStr1() const {
    return std::to_string(milestoneCode) + "." + std::to_string(releaseCode) + "." + std::to_string(debugCode);
}

void from_json(const nlohmann::json& json, ResourceServiceSettings& settings) {
    if (!json.is_object()) throw std::invalid_argument(std::string("the record must be a JSON object, not ") + json.type_name());
    // A fresh record gives absent keys the struct's defaults instead of the caller's old values,
    // and leaves settings untouched when a read throws.
    ResourceServiceSettings read;
    ReadFlag(json, "logo", read.logo);
    ReadInteger(json, "milestoneCode", read.milestoneCode);
    ReadInteger(json, "releaseCode", read.releaseCode);
    ReadInteger(json, "debugCode", read.debugCode);
    ReadText(json, "Channel", read.Channel);
    ReadFlag(json, "openBIReport", read.openBIReport);
    ReadText(json, "buglyAndroidAppId", read.buglyAndroidAppId);
    ReadText(json, "privacyURL_1", read.privacyURL_1);
    ReadText(json, "privacyURL_2", read.privacyURL_2);
    ReadText(json, "cdnRoot", read.cdnRoot);
    ReadText(json, "bucket", read.bucket);
    ReadText(json, "endpoint", read.endpoint);
    settings = std::move(read);
}
