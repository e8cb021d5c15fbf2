#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/PackageServices.h"

namespace engine::assets {

// What goes into a package: its bundles, each with the asset files it holds.
struct PackDescription {
    struct Bundle {
        std::string name;
        std::vector<std::string> files;      // paths below the asset folder; a folder adds every file below it
        std::vector<std::string> codeFiles;  // the same, stored permuted
        std::vector<std::string> tags;
        std::vector<std::string> dependencies;  // names of other bundles
    };
    std::string package = "DefaultPackage";
    std::vector<Bundle> bundles;

    // The JSON form: {"package": "...", "bundles": [{"name": "...", "files": [...],
    // "codeFiles": [...], "tags": [...], "dependencies": [...]}]}. Throws
    // std::runtime_error saying what is wrong.
    static PackDescription FromJson(const std::string& text);
};

struct PackRequest {
    std::filesystem::path assetFolder;   // asset locations are paths relative to it
    PackDescription description;
    std::filesystem::path outputFolder;  // the package's folder on the CDN
    std::string packageVersion;
    std::shared_ptr<IBundleWriter> writer;  // none: bundles are published as built
    std::function<void(std::span<std::uint8_t>)> transformCodeFile;
};

struct PackReport {
    std::size_t bundlesWritten = 0;
    std::size_t bundlesReused = 0;
    std::size_t assets = 0;
    std::uint64_t bytes = 0;  // of all bundle files of this version
};

// Reads the asset files named by the description, each of which must lie inside the
// asset folder also when links are resolved. Writes the bundles, the manifest, its check file and, last, the version file, so a
// reader never sees a version whose manifest is missing. Bundles are named by the digest
// of their data: a bundle whose data did not change since the version the folder
// currently publishes keeps its file (and its prefix), so clients do not fetch it again.
// Throws std::runtime_error naming the file or the entry at fault (quoted, shortened and
// with control characters escaped).
PackReport BuildPackage(const PackRequest& request);

}  // namespace engine::assets
