/*
 * Fills a record from a parsed JSON object through a table of field names and setter functions.
 * BindObject walks the document and calls the setter whose name matches; setters can convert with
 * Text, Flag or Record, whose failures go through Mismatch and pass out of BindObject as its
 * exception. Fields the document does not mention are left untouched.
 */
#include "Boot/RecordBinding.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace Ostrin::RunTime::Boot::RecordBinding {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    // Folds ASCII letters without the locale; other bytes of a UTF-8 name must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

void Mismatch(std::string_view field, const char* expected, const Json& value) {
    throw std::invalid_argument(std::string(field) + ": expected " + expected + ", got " + value.type_name());
}

void BindObject(const Json& json, std::string_view record,
                std::initializer_list<std::pair<std::string_view, FieldBinder>> fields) {
    if (!json.is_object()) Mismatch(record, "an object", json);
    for (const auto& item : json.items()) {
        const std::string& key = item.key();  // clang before 16 cannot capture a structured binding
        // The first match wins, so table names must differ by more than letter case.
        auto field = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return SameIgnoringCase(f.first, key); });
        if (field != fields.end()) field->second(item.value());
    }
}

std::optional<std::string> Text(const Json& value, std::string_view field) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number() || value.is_boolean()) return value.dump();
    Mismatch(field, "a text", value);
}

bool Flag(const Json& value, std::string_view field) {
    if (value.is_boolean()) return value.get<bool>();
    // is_number_integer() is true for unsigned numbers as well, so those are taken first and read
    // in their own type.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() != 0;
    if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (SameIgnoringCase(text, "true")) return true;
        if (SameIgnoringCase(text, "false")) return false;
    }
    Mismatch(field, "true or false", value);
}

}  // namespace Ostrin::RunTime::Boot::RecordBinding
