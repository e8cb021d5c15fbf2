/*
 * Decides whether a text may become a file name by looking each byte up in tables built at compile
 * time.
 */
#include "engine/assets/FileNames.h"

#include <array>

namespace engine::assets {
namespace {

// Which bytes may appear in a name, and which may start one.
struct NameTable {
    std::array<bool, 256> inside{};
    std::array<bool, 256> first{};
    constexpr NameTable() {
        for (int c = 0; c < 256; ++c) {
            const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            first[c] = alnum;
            inside[c] = alnum || c == '.' || c == '_' || c == '-';
        }
    }
};
constexpr NameTable kNames;

}  // namespace

bool IsSafeFileName(std::string_view name) {
    // The empty test comes first because front() needs a character. The cast keeps bytes above 127
    // from becoming negative indices where char is signed.
    if (name.empty() || name.size() > 128 || !kNames.first[static_cast<unsigned char>(name.front())]) return false;
    char before = 0;
    for (char c : name) {
        if (!kNames.inside[static_cast<unsigned char>(c)] || (c == '.' && before == '.')) return false;
        before = c;
    }
    return true;
}

}  // namespace engine::assets
