#pragma once
#include <string_view>

namespace engine::assets {

// File names and version texts that come from a manifest or a version file end up in
// paths below the cache or the built-in folder. Only plain names are accepted: 1 to 128
// characters of letters, digits, '.', '_' and '-', starting with a letter or a digit.
// That rules out separators, "..", absolute paths, hidden files and control characters.
bool IsSafeFileName(std::string_view name);

}  // namespace engine::assets
