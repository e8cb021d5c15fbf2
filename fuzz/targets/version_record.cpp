// The version record from the CDN: read it, write its local copy, read that back.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "Boot/VersionInfo.h"

using Ostrin::RunTime::Boot::VersionInfo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VersionInfo record;
    try {
        record = VersionInfo::FromJson(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const std::invalid_argument&) {
        return 0;
    }
    (void)record.codeVersion();
    (void)record.resVersionStr1();
    const std::string copy = record.ToJson();
    if (VersionInfo::FromJson(copy).ToJson() != copy) __builtin_trap();
    return 0;
}
