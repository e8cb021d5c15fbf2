/*
 * Builds a manifest from the files of a project folder and serves each file as a bundle with one
 * asset. LoadManifest scans the folder on a worker; LoadBundle and LoadBundleNow then turn a
 * bundle index back into a file path through the manifest and decode that file. The link between
 * the two halves is that a bundle's name equals its asset's location.
 */
#include "engine/assets/SimulationFileSystem.h"

#include <algorithm>

#include "engine/assets/VerifiedFile.h"
#include "engine/assets/WorkerPool.h"

namespace engine::assets {
namespace {

// Tests each part of the path, so "a/.git/config" is hidden because of its folder. The path must
// be relative, or a dotted folder above the project would hide everything.
bool Hidden(const std::filesystem::path& relative) {
    return std::any_of(relative.begin(), relative.end(), [](const auto& part) { return part.string().starts_with('.'); });
}

Outcome<ManifestPtr> ScanFolder(const std::filesystem::path& folder, const std::string& package) {
    std::vector<std::string> locations;
    std::error_code ec;
    // The error_code forms end the loop on a listing error, which is then reported below instead
    // of returning a partial list as complete.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const auto relative = it->path().lexically_relative(folder);
        if (it->is_regular_file() && !Hidden(relative)) locations.push_back(relative.generic_string());
    }
    if (ec) return Outcome<ManifestPtr>::Fail("cannot list " + folder.string() + ": " + ec.message());
    // Directory order is unspecified; sorting gives the same files the same indices on every scan.
    std::sort(locations.begin(), locations.end());

    ManifestContent content;
    content.packageName = package;
    content.packageVersion = SimulationFileSystem::kVersion;
    for (std::uint32_t i = 0; i < locations.size(); ++i) {
        const bool isTemplate = locations[i].ends_with(".prefab");
        content.bundles.push_back({locations[i], "file" + std::to_string(i), 0, {}, 0, {}, {}});
        // Asset i lives in bundle i. For "a.prefab" and "b.txt" this gives a Template in "file0"
        // and Bytes in "file1".
        content.assets.push_back({locations[i], isTemplate ? AssetKind::Template : AssetKind::Bytes, i});
    }
    auto bytes = WriteManifest(content);
    ByteBuffer buffer(bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer.data());
    auto parsed = PackageManifest::Parse(std::move(buffer));
    if (auto* error = std::get_if<std::string>(&parsed)) return Outcome<ManifestPtr>::Fail(*error);
    return std::get<ManifestPtr>(parsed);
}

// Each simulated bundle holds one asset and is named by its location.
AssetEntry AssetOfBundle(const PackageManifest& manifest, std::uint32_t bundle) {
    return manifest.asset(*manifest.FindAsset(manifest.bundle(bundle).name));
}

Outcome<std::shared_ptr<LoadedBundle>> ReadAssetFile(const std::filesystem::path& folder, const AssetEntry& asset) {
    using Result = Outcome<std::shared_ptr<LoadedBundle>>;
    auto read = ReadWholeFile(folder / std::string(asset.location));
    if (auto* error = std::get_if<std::string>(&read)) return Result::Fail(*error);
    auto loaded = std::make_shared<LoadedBundle>();
    try {
        // Decoding may throw; the catch turns that into a failed outcome, which callers already
        // handle.
        loaded->assets.push_back(DecodeAsset(asset.location, asset.kind, std::get<ByteBuffer>(read).span()));
    } catch (const std::exception& e) {
        return Result::Fail(e.what());
    }
    return loaded;
}

}  // namespace

SimulationFileSystem::SimulationFileSystem(FileSystemContext context, EditorSimulateModeParameters parameters)
    : context_(context), folder_(std::move(parameters.projectFolder)) {}

Task<Outcome<Done>> SimulationFileSystem::Initialize() {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder_, ec)) {
        co_return Outcome<Done>::Fail("no project folder " + folder_.string());
    }
    co_return Done{};
}

// Both arguments are ignored, as the version is a constant here.
Task<Outcome<std::string>> SimulationFileSystem::RequestVersion(bool, int) { co_return std::string(kVersion); }

Task<Outcome<ManifestPtr>> SimulationFileSystem::LoadManifest(std::string, int) {
    // The lambda owns copies of the folder and package name, so the worker does not reach into
    // this object.
    auto scan = context_.workers.Run([folder = folder_, package = context_.packageName] { return ScanFolder(folder, package); });
    co_return co_await scan;
}

Task<Outcome<std::shared_ptr<LoadedBundle>>> SimulationFileSystem::LoadBundle(ManifestPtr manifest, std::uint32_t bundle) {
    auto read = context_.workers.Run([folder = folder_, manifest, bundle] {
        return ReadAssetFile(folder, AssetOfBundle(*manifest, bundle));
    });
    co_return co_await read;
}

Outcome<std::shared_ptr<LoadedBundle>> SimulationFileSystem::LoadBundleNow(const ManifestPtr& manifest, std::uint32_t bundle) {
    // Same read as LoadBundle, but on the calling thread.
    return ReadAssetFile(folder_, AssetOfBundle(*manifest, bundle));
}

}  // namespace engine::assets
