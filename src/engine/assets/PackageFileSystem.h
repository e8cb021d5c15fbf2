#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/assets/AssetObjects.h"
#include "engine/assets/Outcome.h"
#include "engine/assets/PackageManifest.h"
#include "engine/assets/ResourceDownloader.h"
#include "engine/core/Task.h"

namespace engine::assets {

class WorkerPool;
class OperationSlice;
}  // namespace engine::assets
namespace engine {
class RoutineHost;
}
namespace engine::assets {

using Done = std::monostate;
using ManifestPtr = std::shared_ptr<const PackageManifest>;

// The assets of one bundle, decoded, in the bundle's order.
struct LoadedBundle {
    std::vector<std::shared_ptr<AssetObject>> assets;
    std::shared_ptr<AssetObject> Find(std::string_view location) const;
};

// What every file system of a package works with.
struct FileSystemContext {
    std::string packageName;
    WorkerPool& workers;
    OperationSlice& mainThread;
    RoutineHost& routines;  // the manager's: they end before any package does
};

// Where a package's version, manifest and bundles come from: the CDN through a cache,
// the built-in files, or a project folder. Operations answer an Outcome; they run on the
// main thread and move file work to the workers.
class PackageFileSystem {
public:
    virtual ~PackageFileSystem() = default;

    virtual Task<Outcome<Done>> Initialize() = 0;
    virtual Task<Outcome<std::string>> RequestVersion(bool appendTimeTicks, int timeoutSeconds) = 0;
    virtual Task<Outcome<ManifestPtr>> LoadManifest(std::string version, int timeoutSeconds) = 0;

    virtual Task<Outcome<std::shared_ptr<LoadedBundle>>> LoadBundle(ManifestPtr manifest, std::uint32_t bundle) = 0;
    // The same, done now on the calling thread.
    virtual Outcome<std::shared_ptr<LoadedBundle>> LoadBundleNow(const ManifestPtr& manifest, std::uint32_t bundle) = 0;

    // The bundle files to download before the manifest's bundles can all be loaded, and
    // who downloads them; none in the modes that do not download.
    virtual DownloadListPtr FilesToDownload(const ManifestPtr&) { return std::make_shared<const DownloadList>(); }
    virtual std::shared_ptr<DownloadService> downloadService() { return nullptr; }
    // Removes stored bundle files the manifest does not list.
    virtual Task<Outcome<Done>> ClearUnusedBundleFiles(ManifestPtr) { co_return Done{}; }
};

}  // namespace engine::assets
