#include "engine/assets/PackageCache.h"

#include <cstdio>

#include "engine/assets/FileNames.h"
#include "engine/assets/PackageFileNames.h"
#include "engine/crypto/Digest.h"

namespace engine::assets {
namespace fs = std::filesystem;

fs::path PackageCache::TempPath(const Sha256& digest) const { return root_ / "temp" / (ToHex(digest) + ".part"); }

fs::path PackageCache::ManifestPath(std::string_view package, std::string_view version) const {
    return root_ / "manifests" / ManifestFileName(package, version);
}

Outcome<PackageCache::Index> PackageCache::Scan(const fs::path& root) {
    std::error_code ec;
    for (const char* folder : {"bundles", "temp", "manifests"}) {
        fs::create_directories(root / folder, ec);
        if (ec) return Outcome<Index>::Fail("cannot make the cache folder " + (root / folder).string() + ": " + ec.message());
    }
    Index index;
    for (auto it = fs::directory_iterator(root / "bundles", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code sizeError;
        const auto size = it->file_size(sizeError);
        if (!sizeError && IsSafeFileName(name)) index.emplace(name, size);
    }
    if (ec) return Outcome<Index>::Fail("cannot list the cache folder " + (root / "bundles").string() + ": " + ec.message());
    return index;
}

Outcome<std::monostate> PackageCache::Adopt(const fs::path& temp, const fs::path& bundle) {
    std::error_code ec;
    fs::rename(temp, bundle, ec);
    if (ec) return Outcome<std::monostate>::Fail("cannot move " + temp.string() + " into the cache: " + ec.message());
    return std::monostate{};
}

std::size_t PackageCache::RemoveBundles(const fs::path& root, const std::vector<std::string>& fileNames) {
    std::size_t removed = 0;
    for (const auto& name : fileNames) {
        std::error_code ec;
        removed += fs::remove(root / "bundles" / name, ec);
    }
    return removed;
}

void PackageCache::RemoveStale(const fs::path& root, const std::vector<std::string>& keepTemps,
                               const std::string& keepManifest) {
    auto sweep = [](const fs::path& folder, auto keep) {
        std::error_code ec;
        std::vector<fs::path> stale;
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            if (!keep(it->path().filename().string())) stale.push_back(it->path());
        }
        for (const auto& path : stale) fs::remove(path, ec);
    };
    sweep(root / "temp", [&](const std::string& name) {
        return std::find(keepTemps.begin(), keepTemps.end(), name) != keepTemps.end();
    });
    sweep(root / "manifests", [&](const std::string& name) { return name == keepManifest; });
}

bool PackageCache::Has(const BundleEntry& bundle) const {
    auto it = index_.find(std::string(bundle.fileName));
    return it != index_.end() && it->second == bundle.fileSize;
}

std::vector<std::string> PackageCache::Unlisted(const PackageManifest& manifest) const {
    std::vector<std::string> out;
    for (const auto& [name, size] : index_) {
        if (!manifest.FindBundleByFileName(name)) out.push_back(name);
    }
    return out;
}

}  // namespace engine::assets
