#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

// UTF-8 texts as the game's strings see them: decoding replaces each maximal invalid
// subsequence by U+FFFD, and lengths and order are those of UTF-16 code units.

bool IsValidUtf8(std::string_view bytes);

// Appends the bytes decoded as UTF-8, invalid subsequences replaced by U+FFFD.
void AppendUtf8Repaired(std::string& out, std::string_view bytes);

// The number of UTF-16 code units of the decoded text.
std::size_t Utf16Length(std::string_view utf8);

// Ordinal order of the decoded texts' UTF-16 code units (characters beyond U+FFFF come
// before U+E000..U+FFFF there, unlike in code-point order).
bool Utf16Less(std::string_view a, std::string_view b);

}  // namespace engine
