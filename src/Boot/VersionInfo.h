#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace Ostrin::RunTime::Boot {

// The version record on the CDN ("VersionInfo.json") and its local copy. Each field's
// name is its JSON key.
struct VersionInfo {
    std::optional<std::string> channel;
    std::optional<std::string> resFlag;
    std::int32_t milestoneCode = 0;
    std::int32_t releaseCode = 0;
    std::int32_t debugCode = 0;
    std::int32_t resCode = 0;
    std::uint16_t bundleCode = 1;
    std::optional<std::string> appUrl;
    std::optional<std::string> apkMD5;
    std::int64_t apkSize = 0;
    std::int32_t apkDownMode = 0;

    // milestoneCode * 1000000 + releaseCode * 1000 + debugCode, wrapping in 32 bits.
    std::int32_t codeVersion() const;
    std::string codeVersionStr() const;   // "m_r_d"
    std::string codeVersionStr1() const;  // "m.r.d"
    std::string resVersionStr() const;    // "m_r_d_res"
    std::string resVersionStr1() const;   // "m.r.d.res"

    // Reads a JSON object: keys matched by name, unknown keys ignored, missing keys left
    // at the values of a new record, a null text read as none. Throws
    // std::invalid_argument for a text that is not a JSON object or a value that does not
    // fit its field (wrong type, a fraction, out of range).
    static VersionInfo FromJson(const std::string& text);
    // All eleven keys in field order, compact; a missing text as "".
    std::string ToJson() const;
};

}  // namespace Ostrin::RunTime::Boot
