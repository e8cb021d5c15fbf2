/*
 * Turns hex colour text into float channels, rejecting the whole text on a wrong length or a bad
 * digit.
 */
#include "engine/scene/MathTypes.h"

namespace engine {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Color> ParseHexColor(std::string_view text) {
    if (text.empty() || text[0] != '#') return std::nullopt;
    text.remove_prefix(1);
    const bool shortForm = text.size() == 3 || text.size() == 4;
    if (!shortForm && text.size() != 6 && text.size() != 8) return std::nullopt;
    // Alpha keeps this 1 when the text has only three channels.
    float channels[4] = {1, 1, 1, 1};
    const std::size_t width = shortForm ? 1 : 2;
    for (std::size_t i = 0; i * width < text.size(); ++i) {
        int value = 0;
        for (std::size_t j = 0; j < width; ++j) {
            const int digit = HexDigit(text[i * width + j]);
            if (digit < 0) return std::nullopt;
            value = value * 16 + digit;
        }
        // A short digit stands for itself doubled, hence 17: "8" gives 8 * 17 = 136, the same as
        // "88" (8 * 16 + 8).
        channels[i] = shortForm ? float(value * 17) / 255.0f : float(value) / 255.0f;
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
}

}  // namespace engine
