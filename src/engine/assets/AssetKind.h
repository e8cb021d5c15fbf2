#pragma once
#include <cstdint>
#include <string_view>

namespace engine::assets {

// What an asset is; the manifest records it and the loader decodes accordingly.
enum class AssetKind : std::uint32_t {
    Bytes = 1,     // a byte file (TextAsset)
    Template = 2,  // a template: a JSON node tree that instantiates scene objects
};

inline bool IsKnownAssetKind(std::uint32_t kind) { return kind == 1 || kind == 2; }
std::string_view ToString(AssetKind kind);

}  // namespace engine::assets
