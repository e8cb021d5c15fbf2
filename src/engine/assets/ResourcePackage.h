#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/AssetHandles.h"
#include "engine/assets/AsyncOperation.h"
#include "engine/assets/PlayModeParameters.h"
#include "engine/assets/ResourceDownloader.h"

namespace engine::assets {

class AssetSystem;
class BundleRegistry;
class PackageFileSystem;

// An asset as the loaded manifest lists it.
struct AssetInfo {
    std::string packageName;
    std::string location;
    AssetKind assetType = AssetKind::Bytes;
    std::string bundleName;
};

class RequestPackageVersionOperation : public AsyncOperation {
public:
    std::string packageVersion;
};

// A resource package: initialised in one play mode, then brought to a version (its
// manifest), its missing files downloaded, its assets loaded by location. Every
// operation reports succeeded or failed with an error text; nothing throws. Main thread.
class ResourcePackage : public std::enable_shared_from_this<ResourcePackage> {
public:
    ResourcePackage(std::string name, AssetSystem& system);
    ~ResourcePackage();
    ResourcePackage(const ResourcePackage&) = delete;
    ResourcePackage& operator=(const ResourcePackage&) = delete;

    const std::string& packageName() const { return name_; }
    OperationStatus initializeStatus() const { return initializeStatus_; }

    std::shared_ptr<AsyncOperation> InitializeAsync(InitializeParameters parameters);
    // The latest version; with appendTimeTicks the request carries a time stamp so that
    // no cache on the way answers it.
    std::shared_ptr<RequestPackageVersionOperation> RequestPackageVersionAsync(bool appendTimeTicks = true,
                                                                             int timeoutSeconds = 60);
    // Loads the manifest of a version; on success it becomes the package's manifest.
    std::shared_ptr<AsyncOperation> UpdatePackageManifestAsync(const std::string& packageVersion, int timeoutSeconds = 60);
    // The version of the loaded manifest; empty before one is loaded.
    std::string GetPackageVersion() const;

    // A downloader of every bundle of the loaded manifest that the package lacks.
    std::shared_ptr<ResourceDownloader> CreateResourceDownloader(int downloadingMaxNumber, int failedTryAgain);
    // "ClearUnusedBundleFiles": removes cached bundle files the loaded manifest does not list.
    std::shared_ptr<AsyncOperation> ClearCacheFilesAsync(const std::string& clearMode);

    bool CheckLocationValid(const std::string& location) const;
    std::vector<AssetInfo> GetAssetInfos(const std::string& tag) const;
    std::vector<AssetInfo> GetAssetInfos(std::span<const std::string> tags) const;
    AssetInfo GetAssetInfo(const std::string& location) const;

    // One asset; asynchronous loads with a priority (higher first).
    std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& location, std::uint32_t priority = 0);
    std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& location, AssetKind type, std::uint32_t priority = 0);
    std::shared_ptr<AssetHandle> LoadAssetAsync(const AssetInfo& assetInfo, std::uint32_t priority = 0);
    template <class T>
    std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& location, std::uint32_t priority = 0) {
        return LoadAssetAsync(location, T::kKind, priority);
    }
    // Done when it returns: the bundles are read on the calling thread.
    std::shared_ptr<AssetHandle> LoadAssetSync(const std::string& location);
    template <class T>
    std::shared_ptr<AssetHandle> LoadAssetSync(const std::string& location) {
        return LoadAsset(location, T::kKind, 0, true);
    }
    // Every asset of the bundle that holds the location (with T: those of T's kind).
    std::shared_ptr<AllAssetsHandle> LoadAllAssetsAsync(const std::string& location, std::uint32_t priority = 0);
    template <class T>
    std::shared_ptr<AllAssetsHandle> LoadAllAssetsAsync(const std::string& location, std::uint32_t priority = 0) {
        return LoadAllAssets(location, T::kKind, priority);
    }
    // Drops every loaded bundle that no handle uses.
    std::shared_ptr<AsyncOperation> UnloadUnusedAssetsAsync();

    // Bundles held in memory now.
    std::size_t loadedBundleCount() const;

    // The asset system is going: every later operation fails.
    void Shutdown();

private:
    std::shared_ptr<AssetHandle> LoadAsset(const std::string& location, std::optional<AssetKind> kind,
                                           std::uint32_t priority, bool now);
    std::shared_ptr<AllAssetsHandle> LoadAllAssets(const std::string& location, std::optional<AssetKind> kind,
                                                   std::uint32_t priority);
    // The asset at location, its bundles held by the handle; none when the handle failed.
    std::optional<std::uint32_t> HoldForLoad(LoadHandle& handle, const std::string& location);
    // Why an operation cannot start now, or none.
    std::optional<std::string> NotReady(bool needsManifest) const;
    AssetInfo InfoOf(std::uint32_t asset) const;

    std::string name_;
    AssetSystem* system_;
    OperationStatus initializeStatus_ = OperationStatus::None;
    int loadingMaxConcurrency_ = 6;
    bool autoUnload_ = false;
    std::unique_ptr<PackageFileSystem> files_;
    std::shared_ptr<BundleRegistry> registry_;  // of the loaded manifest
};

}  // namespace engine::assets
