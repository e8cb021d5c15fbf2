#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/assets/AssetKind.h"

namespace engine::assets {

// The data of one bundle (what follows the random prefix of its file): a table of the
// assets it holds, then their texts and contents.
//
//   "OSTBNDL1", uint32 format version, uint32 asset count,
//   Entry[asset count] { uint32 location offset, uint32 location length, uint32 kind,
//                        uint32 reserved, uint64 content offset, uint64 content size },
//   location texts, contents          (offsets relative to the end of the table)
struct BundleArchiveEntry {
    std::string_view location;
    AssetKind kind;
    std::span<const std::uint8_t> content;
};

struct BundleArchiveInput {
    std::string location;
    AssetKind kind = AssetKind::Bytes;
    std::vector<std::uint8_t> content;
};

std::vector<std::uint8_t> WriteBundleArchive(const std::vector<BundleArchiveInput>& assets);

// Reads the table in place; the entries point into data. Every offset is checked.
std::variant<std::vector<BundleArchiveEntry>, std::string> ReadBundleArchive(std::span<const std::uint8_t> data);

}  // namespace engine::assets
