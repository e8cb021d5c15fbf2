#include "engine/assets/FileNames.h"

#include <algorithm>

namespace engine::assets {
namespace {
bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
}  // namespace

bool IsSafeFileName(std::string_view name) {
    if (name.empty() || name.size() > 128 || !IsAlnum(name.front())) return false;
    if (name.find("..") != std::string_view::npos) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return IsAlnum(c) || c == '.' || c == '_' || c == '-'; });
}

}  // namespace engine::assets
