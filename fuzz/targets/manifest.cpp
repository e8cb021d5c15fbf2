// A package manifest from the CDN: parse it, then read every entry and look each up the
// way the package manager does.
#include <cstring>
#include <string>
#include <variant>

#include "engine/assets/PackageManifest.h"

using namespace engine::assets;

// Keeps the reads of the entries from being optimised away.
static volatile std::size_t sink;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteBuffer bytes(size);
    if (size) std::memcpy(bytes.data(), data, size);
    auto parsed = PackageManifest::Parse(std::move(bytes));
    auto* manifest = std::get_if<std::shared_ptr<const PackageManifest>>(&parsed);
    if (!manifest) return 0;
    const PackageManifest& m = **manifest;
    std::size_t touched = m.packageName().size() + m.packageVersion().size();
    std::vector<std::string> tags;
    for (std::uint32_t i = 0; i < m.bundleCount(); ++i) {
        const BundleEntry bundle = m.bundle(i);
        if (m.FindBundleByFileName(bundle.fileName) != i) __builtin_trap();
        for (std::uint32_t tag : bundle.tags) {
            const auto name = m.tagName(tag);
            if (m.FindTag(name) && tags.size() < 4) tags.emplace_back(name);
        }
        for (std::uint32_t dependency : bundle.dependencies) touched += m.bundle(dependency).name.size();
    }
    for (std::uint32_t i = 0; i < m.assetCount(); ++i) {
        const AssetEntry asset = m.asset(i);
        if (m.FindAsset(asset.location) != i) __builtin_trap();
        touched += m.bundle(asset.bundle).fileName.size();
    }
    touched += m.AssetsWithAnyTag(tags).size();
    sink = touched;
    return 0;
}
