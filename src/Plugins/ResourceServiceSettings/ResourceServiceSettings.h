#pragma once
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

// The build settings record: what is fixed when a build is made. Shipped among the
// built-in resources as "ResourceServiceSettings"; its JSON keys are the field names, and
// a key that is left out keeps the default below.
struct ResourceServiceSettings {
    bool logo = false;
    std::int32_t milestoneCode = 0;
    std::int32_t releaseCode = 0;
    std::int32_t debugCode = 0;
    std::string Channel;
    bool openBIReport = true;
    std::string buglyAndroidAppId;
    std::string privacyURL_1;
    std::string privacyURL_2;
    std::string cdnRoot;
    std::string bucket;
    std::string endpoint;

    // milestoneCode x 1000000 + releaseCode x 1000 + debugCode, wrapping around in 32 bits.
    std::int32_t codeVersion() const;
    // "{milestoneCode}.{releaseCode}.{debugCode}".
    std::string codeVersionStr1() const;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ResourceServiceSettings, logo, milestoneCode, releaseCode, debugCode,
                                                Channel, openBIReport, buglyAndroidAppId, privacyURL_1, privacyURL_2,
                                                cdnRoot, bucket, endpoint)
