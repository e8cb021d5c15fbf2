#pragma once
#include <optional>
#include <string_view>

namespace engine {

// Small value types of the scene and the UI, in single precision.

struct Vector2 {
    float x = 0, y = 0;

    friend Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
    // Component by component.
    friend Vector2 operator*(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
    friend Vector2 operator*(Vector2 a, float s) { return {a.x * s, a.y * s}; }
    friend bool operator==(Vector2, Vector2) = default;
};

struct Vector3 {
    float x = 0, y = 0, z = 0;

    friend bool operator==(Vector3, Vector3) = default;
};

// A colour with alpha, each channel 0 to 1.
struct Color {
    float r = 1, g = 1, b = 1, a = 1;

    friend bool operator==(Color, Color) = default;
};

// "#RGB", "#RRGGBB" or "#RRGGBBAA" (hex digits in either case); none for anything else.
std::optional<Color> ParseHexColor(std::string_view text);

}  // namespace engine
