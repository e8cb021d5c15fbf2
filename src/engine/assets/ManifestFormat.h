#pragma once
#include <array>
#include <bit>
#include <cstdint>

// The binary layout of a package manifest, shared by its writer (the pack tool) and its
// reader. Little-endian, fixed-size records, one pool of texts; every offset is checked
// against the file's size before anything is read through it.
//
//   Header
//   BundleRecord[bundleCount]
//   AssetRecord[assetCount]
//   TextRef[tagCount]             tag names
//   uint32[indexCount]            tag numbers and dependency numbers of the bundles
//   texts                         UTF-8, no terminators
namespace engine::assets::manifest_format {

static_assert(std::endian::native == std::endian::little, "the manifest is read in place");

inline constexpr std::array<char, 8> kMagic = {'O', 'S', 'T', 'P', 'K', 'G', 'M', 'F'};
inline constexpr std::uint32_t kFormatVersion = 1;

// A text inside the text pool.
struct TextRef {
    std::uint32_t offset;
    std::uint32_t length;
};

struct Header {
    std::array<char, 8> magic;
    std::uint32_t formatVersion;
    std::uint32_t headerSize;
    TextRef packageName;
    TextRef packageVersion;
    std::uint32_t bundleCount;
    std::uint32_t assetCount;
    std::uint32_t tagCount;
    std::uint32_t indexCount;
    std::uint64_t bundlesOffset;
    std::uint64_t assetsOffset;
    std::uint64_t tagsOffset;
    std::uint64_t indicesOffset;
    std::uint64_t textsOffset;
    std::uint64_t textsSize;
};
static_assert(sizeof(Header) == 96);

struct BundleRecord {
    TextRef name;
    TextRef fileName;
    std::uint64_t fileSize;
    std::array<std::uint8_t, 32> sha256;  // of the whole file, prefix included
    std::int32_t storedOffset;            // where the bundle's data begins in its file
    std::uint32_t tagsFirst;              // tag numbers: indices[tagsFirst .. +tagsCount)
    std::uint32_t tagsCount;
    std::uint32_t dependenciesFirst;      // bundle numbers: indices[dependenciesFirst .. +count)
    std::uint32_t dependenciesCount;
    std::uint32_t reserved;
};
static_assert(sizeof(BundleRecord) == 80);

struct AssetRecord {
    TextRef location;
    std::uint32_t kind;  // AssetKind
    std::uint32_t bundle;
};
static_assert(sizeof(AssetRecord) == 16);

}  // namespace engine::assets::manifest_format
