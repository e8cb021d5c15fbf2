/*
 * Lets nlohmann/json convert template values to the math types: its get<T>() finds these overloads
 * by argument-dependent lookup. A wrong shape throws std::invalid_argument quoting the value, and
 * an element that is not a number throws the library's own type error.
 */
#pragma once
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/scene/MathTypes.h"

namespace engine {

// Template property values: vectors and rectangles as arrays of numbers, colours as [r, g, b, a]
// (alpha optional) or as "#RRGGBB" / "#RRGGBBAA".

inline void from_json(const nlohmann::json& in, Vector2& out) {
    // The size test also protects the indexing below, since reading a const JSON array past its
    // end is undefined.
    if (!in.is_array() || in.size() != 2) throw std::invalid_argument("expected [x, y], got " + in.dump());
    out = {in[0].get<float>(), in[1].get<float>()};
}

inline void from_json(const nlohmann::json& in, Vector3& out) {
    if (!in.is_array() || in.size() != 3) throw std::invalid_argument("expected [x, y, z], got " + in.dump());
    out = {in[0].get<float>(), in[1].get<float>(), in[2].get<float>()};
}

inline void from_json(const nlohmann::json& in, Rect& out) {
    if (!in.is_array() || in.size() != 4) throw std::invalid_argument("expected [x, y, width, height], got " + in.dump());
    out = {in[0].get<float>(), in[1].get<float>(), in[2].get<float>(), in[3].get<float>()};
}

inline void from_json(const nlohmann::json& in, Color& out) {
    if (in.is_string()) {
        auto color = ParseHexColor(in.get<std::string>());
        if (!color) throw std::invalid_argument("expected a colour like \"#RRGGBBAA\", got " + in.dump());
        out = *color;
        return;
    }
    if (!in.is_array() || in.size() < 3 || in.size() > 4) {
        throw std::invalid_argument("expected a colour [r, g, b, a], got " + in.dump());
    }
    // Numbers are taken as they are, neither clamped nor divided by 255: [1, 0.5, 0] gives those
    // channels and alpha 1.
    out = {in[0].get<float>(), in[1].get<float>(), in[2].get<float>(), in.size() == 4 ? in[3].get<float>() : 1.0f};
}

}  // namespace engine
