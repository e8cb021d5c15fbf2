/*
 * Gives asset kinds their display text, with "Unknown" for values outside the enumeration.
 */
#include "engine/assets/AssetKind.h"

namespace engine::assets {

std::string_view ToString(AssetKind kind) {
    switch (kind) {
        case AssetKind::Bytes: return "Bytes";
        case AssetKind::Template: return "Template";
    }
    return "Unknown";
}

}  // namespace engine::assets
