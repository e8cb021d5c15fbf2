#include "Boot/RecordBinding.h"

#include <algorithm>
#include <stdexcept>

namespace Ostrin::RunTime::Boot::RecordBinding {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

void Mismatch(std::string_view field, const char* expected, const Json& value) {
    throw std::invalid_argument(std::string(field) + ": expected " + expected + ", got " + value.type_name());
}

void BindObject(const Json& json, std::string_view record,
                std::initializer_list<std::pair<std::string_view, FieldBinder>> fields) {
    if (!json.is_object()) Mismatch(record, "an object", json);
    for (const auto& [key, value] : json.items()) {
        auto field = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return SameIgnoringCase(f.first, key); });
        if (field != fields.end()) field->second(value);
    }
}

std::optional<std::string> Text(const Json& value, std::string_view field) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_string()) Mismatch(field, "a text", value);
    return value.get<std::string>();
}

bool Flag(const Json& value, std::string_view field) {
    if (!value.is_boolean()) Mismatch(field, "true or false", value);
    return value.get<bool>();
}

}  // namespace Ostrin::RunTime::Boot::RecordBinding
