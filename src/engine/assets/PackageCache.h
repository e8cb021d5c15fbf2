#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/Outcome.h"
#include "engine/assets/PackageManifest.h"

namespace engine::assets {

// The folder a package's downloaded files live in:
//   bundles/<file name>           bundle files that passed their check
//   temp/<sha256 hex>.part        downloads in progress, named by the digest they must have
//   manifests/<package>_<version>.manifest
// Only names that IsSafeFileName accepts ever become paths here. The index of bundle
// files is read once (Scan) and kept on the main thread; the file work itself (Scan,
// Remove, Adopt) is meant for worker threads and touches no index.
class PackageCache {
public:
    explicit PackageCache(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path BundlePath(std::string_view fileName) const { return root_ / "bundles" / std::string(fileName); }
    std::filesystem::path TempPath(const Sha256& digest) const;
    std::filesystem::path ManifestPath(std::string_view package, std::string_view version) const;

    using Index = std::unordered_map<std::string, std::uint64_t>;  // file name -> size

    // Worker: makes the folders and lists the bundle files there.
    static Outcome<Index> Scan(const std::filesystem::path& root);
    // Worker: moves a checked temp file into the bundles.
    static Outcome<std::monostate> Adopt(const std::filesystem::path& temp, const std::filesystem::path& bundle);
    // Worker: removes the files whose names are given, from the bundle folder; answers how
    // many went.
    static std::size_t RemoveBundles(const std::filesystem::path& root, const std::vector<std::string>& fileNames);
    // Worker: removes partial downloads and manifests the manifest does not name.
    static void RemoveStale(const std::filesystem::path& root, const std::vector<std::string>& keepTemps,
                            const std::string& keepManifest);

    // Main thread: the index.
    void SetIndex(Index index) { index_ = std::move(index); }
    bool Has(const BundleEntry& bundle) const;
    void Add(std::string_view fileName, std::uint64_t size) { index_[std::string(fileName)] = size; }
    void Forget(std::string_view fileName) { index_.erase(std::string(fileName)); }
    // Cached bundle files the manifest does not list.
    std::vector<std::string> Unlisted(const PackageManifest& manifest) const;
    std::size_t size() const { return index_.size(); }

private:
    std::filesystem::path root_;
    Index index_;
};

}  // namespace engine::assets
