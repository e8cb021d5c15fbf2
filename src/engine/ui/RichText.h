#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/MathTypes.h"

namespace engine {

// One visible character of a rich text: one code point, as UTF-8.
struct RichTextCharacter {
    std::string text;
    std::optional<Color> color;  // from a colour tag; none: the label's own colour
    int link = -1;               // index of the link it belongs to, or -1
};

// A link of a rich text: its id (the value of the tag) and the characters it covers.
struct RichTextLink {
    std::string id;
    std::string text;
    int firstCharacter = 0;
    int characterCount = 0;
};

// A rich text taken apart: the visible characters and the links, in order.
struct RichTextMarkup {
    std::vector<RichTextCharacter> characters;
    std::vector<RichTextLink> links;
    std::string plainText;
};

// Reads colour tags (<color=#RRGGBB>, <color="#RGBA">, any form of ParseHexColor, closed by
// </color>, nesting) and link tags (<link=id> or <link="id">, closed by </link>; a new
// link closes an open one). Everything else, other tags included, is text.
RichTextMarkup ParseRichText(std::string_view text);

}  // namespace engine
