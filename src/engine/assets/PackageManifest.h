#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/assets/AssetKind.h"
#include "engine/assets/ByteBuffer.h"
#include "engine/assets/ManifestFormat.h"

namespace engine::assets {

using Sha256 = std::array<std::uint8_t, 32>;

// What the writer is given: the whole content of one manifest.
struct ManifestContent {
    struct Bundle {
        std::string name;
        std::string fileName;
        std::uint64_t fileSize = 0;
        Sha256 sha256{};
        std::int32_t storedOffset = 0;
        std::vector<std::string> tags;
        std::vector<std::uint32_t> dependencies;  // bundle numbers
    };
    struct Asset {
        std::string location;
        AssetKind kind = AssetKind::Bytes;
        std::uint32_t bundle = 0;
    };
    std::string packageName;
    std::string packageVersion;
    std::vector<Bundle> bundles;
    std::vector<Asset> assets;
};

// Sorts the bundles by file name and the assets by location (renumbering the references
// between them) and writes the binary form.
std::vector<std::uint8_t> WriteManifest(const ManifestContent& content);

// A bundle as the manifest lists it. The views point into the manifest.
struct BundleEntry {
    std::uint32_t index;
    std::string_view name;
    std::string_view fileName;
    std::uint64_t fileSize;
    Sha256 sha256;
    std::int32_t storedOffset;
    std::span<const std::uint32_t> tags;          // tag numbers
    std::span<const std::uint32_t> dependencies;  // bundle numbers
};

struct AssetEntry {
    std::uint32_t index;
    std::string_view location;
    AssetKind kind;
    std::uint32_t bundle;
};

// A parsed manifest. Parse checks every offset, count and number, the file names (they
// become paths), and that bundles are sorted by file name and assets by location, both
// strictly (so each is unique), so the accessors below never read out of bounds and
// lookups are binary searches: no table is built, which keeps loading a manifest of
// 100,000 bundles close to the cost of reading and digesting it. Immutable once parsed.
class PackageManifest {
public:
    // Answers the manifest, or the reason the bytes are refused.
    static std::variant<std::shared_ptr<const PackageManifest>, std::string> Parse(ByteBuffer bytes);
    // The same over bytes that others may read meanwhile (a digest taken beside the parse).
    static std::variant<std::shared_ptr<const PackageManifest>, std::string> Parse(std::shared_ptr<const ByteBuffer> bytes);

    // The manifest's file content, as it was parsed.
    const ByteBuffer& bytes() const { return *bytes_; }
    std::string_view packageName() const { return Text(header_.packageName); }
    std::string_view packageVersion() const { return Text(header_.packageVersion); }

    std::uint32_t bundleCount() const { return header_.bundleCount; }
    std::uint32_t assetCount() const { return header_.assetCount; }
    BundleEntry bundle(std::uint32_t index) const;
    AssetEntry asset(std::uint32_t index) const;
    std::string_view tagName(std::uint32_t tag) const;

    std::optional<std::uint32_t> FindAsset(std::string_view location) const;
    std::optional<std::uint32_t> FindBundleByFileName(std::string_view fileName) const;
    std::optional<std::uint32_t> FindTag(std::string_view tag) const;

    // The assets whose bundle carries any of the tags, in manifest order.
    std::vector<std::uint32_t> AssetsWithAnyTag(std::span<const std::string> tags) const;

private:
    PackageManifest() = default;
    std::optional<std::string> Check();
    std::string_view Text(manifest_format::TextRef ref) const {
        return {reinterpret_cast<const char*>(texts_) + ref.offset, ref.length};
    }
    template <class Record>
    Record Read(std::uint64_t tableOffset, std::uint32_t index) const;
    std::string_view LocationOf(std::uint32_t asset) const;
    std::string_view FileNameOf(std::uint32_t bundle) const;
    template <class KeyOf>
    static std::optional<std::uint32_t> Search(std::uint32_t count, std::string_view key, KeyOf keyOf);

    std::shared_ptr<const ByteBuffer> bytes_;
    const std::uint8_t* data_ = nullptr;  // bytes_'s
    manifest_format::Header header_{};
    const std::uint8_t* texts_ = nullptr;
    std::vector<std::uint32_t> indices_;
};

}  // namespace engine::assets
