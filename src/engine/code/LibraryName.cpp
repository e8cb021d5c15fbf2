/*
 * Accepts a name by length, then character by character, using explicit ASCII ranges so that the
 * locale plays no part.
 */
#include "engine/code/LibraryName.h"

#include <algorithm>

namespace engine {

namespace {
bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}
}  // namespace

bool IsValidLibraryName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxLibraryNameLength && std::all_of(name.begin(), name.end(), IsNameCharacter);
}

}  // namespace engine
