#include "Plugins/ResourceServiceSettings/ResourceServiceSettings.h"

std::int32_t ResourceServiceSettings::codeVersion() const {
    const auto wrapped = static_cast<std::uint32_t>(milestoneCode) * 1000000u + static_cast<std::uint32_t>(releaseCode) * 1000u +
                         static_cast<std::uint32_t>(debugCode);
    return static_cast<std::int32_t>(wrapped);
}

std::string ResourceServiceSettings::codeVersionStr1() const {
    return std::to_string(milestoneCode) + "." + std::to_string(releaseCode) + "." + std::to_string(debugCode);
}
