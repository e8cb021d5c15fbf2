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

// Field conversions, lenient as common record binders are (a binding failure ends the
// boot without a retry); what they name in an error is "<record>.<field>".
// A text: a JSON string as it is, a number or a flag as its JSON text; null is none. An
// object or an array fails.
std::optional<std::string> Text(const Json& value, std::string_view field);
// A flag: true or false, the texts "true" and "false" in any letter case, or an integer
// (true unless 0). Null, a fraction, any other text, an object or an array fails.
bool Flag(const Json& value, std::string_view field);

// The error of a value of the wrong kind.
[[noreturn]] void Mismatch(std::string_view field, const char* expected, const Json& value);

// A nested record (bound by its from_json); null is none, a value that is no object fails.
template <class T>
std::optional<T> Record(const Json& value, std::string_view field) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_object()) Mismatch(field, "an object", value);
    return value.get<T>();
}

}  // namespace Ostrin::RunTime::Boot::RecordBinding
