#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/assets/PackageServices.h"

namespace engine::assets {

// A refusal of the builder about one thing: what() is "<subject>: <reason>", the subject
// a path (an asset entry, a file, the description) or the name of a setting.
class PackError : public std::runtime_error {
public:
    PackError(std::string subject, std::string reason)
        : std::runtime_error(subject + ": " + reason), subject_(std::move(subject)), reason_(std::move(reason)) {}
    const std::string& subject() const { return subject_; }
    const std::string& reason() const { return reason_; }

private:
    std::string subject_;
    std::string reason_;
};

// Packing other content under the version the folder publishes now: refused, nothing written.
class PublishedVersionChanged : public PackError {
public:
    using PackError::PackError;
};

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
    // "codeFiles": [...], "tags": [...], "dependencies": [...]}]}; no other keys. Throws
    // PackError with the source as subject ("<source>:<line>:<column>" for a syntax error).
    static PackDescription FromJson(const std::string& text, const std::string& source = "pack description");
};

struct PackRequest {
    std::filesystem::path assetFolder;   // asset locations are paths relative to it
    PackDescription description;
    std::filesystem::path outputFolder;  // the package's folder on the CDN
    std::string packageVersion;
    std::shared_ptr<IBundleWriter> writer;  // none: bundles are published as built
    std::function<void(std::span<std::uint8_t>)> transformCodeFile;
    // Called after each asset file is read, on the calling thread.
    struct Progress {
        std::size_t files = 0, totalFiles = 0;
        std::uint64_t bytes = 0, totalBytes = 0;
    };
    std::function<void(const Progress&)> progress;
};

struct PackReport {
    std::size_t bundlesWritten = 0;
    std::size_t bundlesReused = 0;
    std::size_t assets = 0;
    std::uint64_t bytes = 0;  // of all bundle files of this version
    bool unchanged = false;   // the version was published with this very content: nothing written
};

// Checks the whole description first, writing nothing until it holds: every entry names
// files inside the asset folder (also when links are resolved), names are unique,
// dependencies name other bundles, templates parse. Then writes the new bundles, the
// manifest, its check file and, last, the version file (atomically), so a reader never
// sees a version whose manifest is missing and a run that fails leaves the published
// version as it was. Bundles are named by the digest of their data: a bundle whose data
// some manifest of the folder already lists keeps its file (and its prefix), so clients
// do not fetch it again and no listed file is ever rewritten. Packing the version the
// folder publishes again writes nothing: with the same content it answers `unchanged`,
// with other content it throws PublishedVersionChanged. Throws PackError naming the file
// or the entry at fault (shortened, control characters escaped).
PackReport BuildPackage(const PackRequest& request);

}  // namespace engine::assets
