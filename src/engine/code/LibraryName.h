#pragma once
#include <cstddef>
#include <string_view>

namespace engine {

inline constexpr std::size_t kMaxLibraryNameLength = 255;

// Names of code libraries and of the libraries that metadata describes: 1 to 255
// letters, digits, '.', '_' or '-' ("System.Core", "Assembly-CSharp"). They show up in
// logs and identify libraries, so nothing else is allowed in them.
bool IsValidLibraryName(std::string_view name);

}  // namespace engine
