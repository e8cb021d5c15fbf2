#pragma once
#include <span>
#include <string>
#include <string_view>

namespace engine {

// Composite formatting of texts: "{0}", "{1,8}", "{2,-8}" and "{0:F2}" stand for the
// argument of that index, padded with blanks to the alignment's width in UTF-16 units
// (right-aligned when positive, left-aligned when negative); the format part does not
// change a text. "{{" and "}}" stand for single braces. Nothing fails: a placeholder
// whose index has no argument, and any brace that begins no placeholder, stay as written.
std::string FormatComposite(std::string_view format, std::span<const std::string> args);

}  // namespace engine
