#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

// The build settings record: what is fixed when a build is made. Shipped among the
// built-in resources as "ResourceServiceSettings"; its JSON keys are the field names.
// A key that is left out keeps the default below, a text that is null reads as none.
struct ResourceServiceSettings {
    bool logo = false;
    std::int32_t milestoneCode = 0;
    std::int32_t releaseCode = 0;
    std::int32_t debugCode = 0;
    std::optional<std::string> Channel;
    bool openBIReport = true;
    std::optional<std::string> buglyAndroidAppId;
    std::optional<std::string> privacyURL_1;
    std::optional<std::string> privacyURL_2;
    std::optional<std::string> cdnRoot;
    std::optional<std::string> bucket;
    std::optional<std::string> endpoint;

    // milestoneCode x 1000000 + releaseCode x 1000 + debugCode, wrapping around in 32 bits.
    std::int32_t codeVersion() const;
    // "{milestoneCode}.{releaseCode}.{debugCode}".
    std::string codeVersionStr1() const;
};

// Throws std::invalid_argument naming the key when the JSON is no object or a value does
// not fit its field (a text that is neither a text nor null, a flag that is no boolean,
// a code that is no 32-bit whole number). Unknown keys are ignored.
void from_json(const nlohmann::json& json, ResourceServiceSettings& settings);
