/*
 * Reads and writes the version record as JSON and derives its number and text forms. Parse and
 * field errors both leave FromJson as std::invalid_argument with the record's name in front, so a
 * caller handles one type. ToJson's text can be read back, but a text that was missing then
 * returns as an empty one.
 */
#include "Boot/VersionInfo.h"

#include <stdexcept>

#include "engine/text/JsonFields.h"
#include "engine/text/JsonInput.h"

namespace Ostrin::RunTime::Boot {
namespace {

// An empty result marks the first part, which works because std::to_string never gives an empty
// text: 1, 2, 3 with "_" becomes "1_2_3".
std::string Join(const char* separator, std::initializer_list<std::int32_t> parts) {
    std::string out;
    for (auto part : parts) {
        if (!out.empty()) out += separator;
        out += std::to_string(part);
    }
    return out;
}

}  // namespace

std::int32_t VersionInfo::codeVersion() const {
    // Computed unsigned because signed overflow would be undefined. 1, 2, 3 gives 1002003.
    // releaseCode and debugCode must stay within 0 to 999 for different versions to give different
    // numbers: 0.1.0 and 0.0.1000 both give 1000.
    const std::uint32_t value = std::uint32_t(milestoneCode) * 1000000u + std::uint32_t(releaseCode) * 1000u +
                                std::uint32_t(debugCode);
    return std::int32_t(value);
}

std::string VersionInfo::codeVersionStr() const { return Join("_", {milestoneCode, releaseCode, debugCode}); }
std::string VersionInfo::codeVersionStr1() const { return Join(".", {milestoneCode, releaseCode, debugCode}); }
std::string VersionInfo::resVersionStr() const { return Join("_", {milestoneCode, releaseCode, debugCode, resCode}); }
std::string VersionInfo::resVersionStr1() const { return Join(".", {milestoneCode, releaseCode, debugCode, resCode}); }

VersionInfo VersionInfo::FromJson(const std::string& text) {
    nlohmann::json in;
    try {
        in = engine::ParseJsonInput(text);
    } catch (const engine::JsonInputError& e) {
        throw std::invalid_argument(std::string("VersionInfo: ") + e.what());
    }
    if (!in.is_object()) throw std::invalid_argument("VersionInfo: the text is not a JSON object");
    using engine::json_fields::ReadInteger;
    using engine::json_fields::ReadText;
    // Starts from the member defaults, so without its key bundleCode stays 1 and the other numbers
    // stay 0.
    VersionInfo record;
    try {
        ReadText(in, "channel", record.channel);
        ReadText(in, "resFlag", record.resFlag);
        ReadInteger(in, "milestoneCode", record.milestoneCode);
        ReadInteger(in, "releaseCode", record.releaseCode);
        ReadInteger(in, "debugCode", record.debugCode);
        ReadInteger(in, "resCode", record.resCode);
        ReadInteger(in, "bundleCode", record.bundleCode);
        ReadText(in, "appUrl", record.appUrl);
        ReadText(in, "apkMD5", record.apkMD5);
        ReadInteger(in, "apkSize", record.apkSize);
        ReadInteger(in, "apkDownMode", record.apkDownMode);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(std::string("VersionInfo: ") + e.what());
    }
    return record;
}

std::string VersionInfo::ToJson() const {
    // ordered_json keeps the order of insertion; the plain json type would sort the keys by name.
    nlohmann::ordered_json out;
    out["channel"] = channel.value_or("");
    out["resFlag"] = resFlag.value_or("");
    out["milestoneCode"] = milestoneCode;
    out["releaseCode"] = releaseCode;
    out["debugCode"] = debugCode;
    out["resCode"] = resCode;
    out["bundleCode"] = bundleCode;
    out["appUrl"] = appUrl.value_or("");
    out["apkMD5"] = apkMD5.value_or("");
    out["apkSize"] = apkSize;
    out["apkDownMode"] = apkDownMode;
    return out.dump();
}

}  // namespace Ostrin::RunTime::Boot
