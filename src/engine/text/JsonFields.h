#pragma once
// Reading the fields of a record from a JSON object, key by key: a key that is left out
// leaves the field as it is; a value that does not fit throws std::invalid_argument
// naming the key ("\"debugCode\" must be a 32-bit whole number, not string").
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace engine::json_fields {

[[noreturn]] inline void Refuse(const char* key, const std::string& expected, const nlohmann::json& value) {
    throw std::invalid_argument(std::string("\"") + key + "\" must be " + expected + ", not " + value.type_name());
}

// A text; null reads as none.
inline void ReadText(const nlohmann::json& in, const char* key, std::optional<std::string>& field) {
    const auto it = in.find(key);
    if (it == in.end()) return;
    if (it->is_null()) {
        field.reset();
    } else if (it->is_string()) {
        field = it->get<std::string>();
    } else {
        Refuse(key, "a text or null", *it);
    }
}

inline void ReadFlag(const nlohmann::json& in, const char* key, bool& field) {
    const auto it = in.find(key);
    if (it == in.end()) return;
    if (!it->is_boolean()) Refuse(key, "true or false", *it);
    field = it->get<bool>();
}

// A whole number within the range of Int (no fraction, no text).
template <class Int>
void ReadInteger(const nlohmann::json& in, const char* key, Int& field) {
    const auto it = in.find(key);
    if (it == in.end()) return;
    using Limits = std::numeric_limits<Int>;
    const bool fits =
        it->is_number_unsigned() ? it->get<std::uint64_t>() <= std::uint64_t(Limits::max())
        : it->is_number_integer()
            ? it->get<std::int64_t>() >= std::int64_t(Limits::min()) && it->get<std::int64_t>() <= std::int64_t(Limits::max())
            : false;
    if (!fits) Refuse(key, "a " + std::to_string(sizeof(Int) * 8) + "-bit whole number", *it);
    field = it->is_number_unsigned() ? Int(it->get<std::uint64_t>()) : Int(it->get<std::int64_t>());
}

}  // namespace engine::json_fields
