#pragma once
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace Ostrin::RunTime::Boot::RecordBinding {

using Json = nlohmann::ordered_json;
using FieldBinder = std::function<void(const Json& value)>;

// Binds a JSON object to a record, member by member in document order: a key names the
// field of that name in any letter case, keys that name no field are ignored, and a later
// key overwrites what an earlier one set. Throws std::invalid_argument, naming the record
// and field, when json is no object or a value does not convert.
void BindObject(const Json& json, std::string_view record, std::initializer_list<std::pair<std::string_view, FieldBinder>> fields);

// Field conversions; what they name in an error is "<record>.<field>".
std::optional<std::string> Text(const Json& value, std::string_view field);  // a JSON text; null is none
bool Flag(const Json& value, std::string_view field);                        // a JSON boolean only

// A nested record (bound by its from_json); null is none.
template <class T>
std::optional<T> Record(const Json& value) {
    if (value.is_null()) return std::nullopt;
    return value.get<T>();
}

// The error of a value of the wrong kind.
[[noreturn]] void Mismatch(std::string_view field, const char* expected, const Json& value);

}  // namespace Ostrin::RunTime::Boot::RecordBinding
