/*
 * Takes a package from initialisation through a version request and manifest load to downloads and
 * asset loads. Each asynchronous call checks NotReady, hands a coroutine to the asset system's
 * routines and returns an operation or handle that the coroutine later completes. InitializeAsync
 * picks the file system for the play mode; a successful manifest load then builds a BundleRegistry
 * on it, and lookups and loads go through that registry. A refused call comes back as an object
 * that has already failed, so callers check its status instead of testing for null. Shutdown drops
 * the registry and file system and makes later operations fail.
 */
#include "engine/assets/ResourcePackage.h"

#include "engine/assets/AssetSystem.h"
#include "engine/assets/BuiltinFileSystem.h"
#include "engine/assets/BundleRegistry.h"
#include "engine/assets/CacheFileSystem.h"
#include "engine/assets/SimulationFileSystem.h"

namespace engine::assets {
namespace {

// The one clean-up mode ClearCacheFilesAsync accepts; the comparison is exact, including case.
constexpr const char* kClearUnusedBundleFiles = "ClearUnusedBundleFiles";

// Start comes before Fail, so a refused operation passes through the same steps as one that ran
// and failed.
template <class Operation>
std::shared_ptr<Operation> Failed(std::string error) {
    auto operation = std::make_shared<Operation>();
    operation->Start();
    operation->Fail(std::move(error));
    return operation;
}

template <class Operation>
std::shared_ptr<Operation> Started() {
    auto operation = std::make_shared<Operation>();
    operation->Start();
    return operation;
}

// The status pointer refers to a field of the package, so keepAlive has to last until the
// coroutine has written it. The parameters are taken by value because the coroutine can outlive
// the call that created it.
Task<void> RunInitialize([[maybe_unused]] std::shared_ptr<ResourcePackage> keepAlive, PackageFileSystem* files,
                         std::shared_ptr<AsyncOperation> operation, OperationStatus* status) {
    auto initialize = files->Initialize();
    auto result = co_await initialize;
    *status = result.ok() ? OperationStatus::Succeeded : OperationStatus::Failed;
    // The package status is written before the operation completes, so code reacting to the
    // completion already finds the package initialised and can request a version.
    result.ok() ? operation->Succeed() : operation->Fail(result.error());
}

Task<void> RunRequestVersion([[maybe_unused]] std::shared_ptr<ResourcePackage> keepAlive, PackageFileSystem* files,
                             std::shared_ptr<RequestPackageVersionOperation> operation, bool appendTimeTicks,
                             int timeoutSeconds) {
    auto request = files->RequestVersion(appendTimeTicks, timeoutSeconds);
    auto result = co_await request;
    if (!result.ok()) {
        operation->Fail(result.error());
        co_return;
    }
    // The version is stored before Succeed, so whoever sees the operation succeed can read it.
    operation->packageVersion = result.value();
    operation->Succeed();
}

Task<void> RunLoadAsset(std::shared_ptr<BundleRegistry> registry, std::shared_ptr<LoadHandle> handle,
                        std::uint32_t asset, std::optional<AssetKind> kind, bool allOfBundle, std::int64_t priority);

}  // namespace

ResourcePackage::ResourcePackage(std::string name, AssetSystem& system) : name_(std::move(name)), system_(&system) {}

ResourcePackage::~ResourcePackage() = default;

// The registry was built with a reference to the file system, so it is detached before files_ is
// destroyed. Running loads share ownership of the registry, so the reset here need not destroy it.
// Clearing system_ comes last and makes NotReady refuse from then on, whatever initializeStatus_
// says.
void ResourcePackage::Shutdown() {
    if (registry_) registry_->Detach();
    registry_.reset();
    files_.reset();
    system_ = nullptr;
}

// The checks run from the most basic requirement to the most specific, so the text names the first
// one missing. Callers that work towards a manifest pass false; those that read one pass true and
// may then use registry_ without a further test.
std::optional<std::string> ResourcePackage::NotReady(bool needsManifest) const {
    if (!system_) return "package " + name_ + ": the asset system has shut down";
    if (initializeStatus_ != OperationStatus::Succeeded) return "package " + name_ + " is not initialised";
    if (needsManifest && !registry_) return "package " + name_ + " has no manifest loaded";
    return std::nullopt;
}

std::shared_ptr<AsyncOperation> ResourcePackage::InitializeAsync(InitializeParameters parameters) {
    // NotReady tests system_ first, so it surely returns a text here and the dereference is valid.
    if (!system_) return Failed<AsyncOperation>(*NotReady(false));
    // Processing and Failed refuse as well as Succeeded: a package object gets one attempt at
    // initialisation, and a failed one is not repeated on the same object.
    if (initializeStatus_ != OperationStatus::None) {
        return Failed<AsyncOperation>("package " + name_ + " is initialised already");
    }
    FileSystemContext context{name_, system_->workers(), system_->slice(), system_->routines()};
    // The parameter type selects the file system. The host and offline modes also set the
    // concurrency limit and auto-unload flag, which are kept until a manifest arrives and the
    // registry is built with them.
    if (auto* host = std::get_if<HostPlayModeParameters>(&parameters)) {
        loadingMaxConcurrency_ = host->bundleLoadingMaxConcurrency;
        autoUnload_ = host->autoUnloadBundleWhenUnused;
        files_ = MakeCacheFileSystem(context, std::move(host->cacheFileSystem));
    } else if (auto* offline = std::get_if<OfflinePlayModeParameters>(&parameters)) {
        loadingMaxConcurrency_ = offline->bundleLoadingMaxConcurrency;
        autoUnload_ = offline->autoUnloadBundleWhenUnused;
        files_ = std::make_unique<BuiltinFileSystem>(context, std::move(offline->builtinFileSystem));
    } else {
        // Simulation leaves the defaults in place: a concurrency of 6 and no automatic unloading.
        // std::get throws for a type other than the three handled here, so a new play mode needs
        // its own branch.
        files_ = std::make_unique<SimulationFileSystem>(context, std::get<EditorSimulateModeParameters>(parameters));
    }
    // Set before the routine starts, because the routine writes the final status; the other order
    // could overwrite a result that came at once.
    initializeStatus_ = OperationStatus::Processing;
    auto operation = Started<AsyncOperation>();
    system_->routines().StartRoutine(RunInitialize(shared_from_this(), files_.get(), operation, &initializeStatus_));
    return operation;
}

std::shared_ptr<RequestPackageVersionOperation> ResourcePackage::RequestPackageVersionAsync(bool appendTimeTicks,
                                                                                         int timeoutSeconds) {
    // No manifest is needed: the version is what a caller asks for before loading one.
    if (auto reason = NotReady(false)) return Failed<RequestPackageVersionOperation>(*reason);
    auto operation = Started<RequestPackageVersionOperation>();
    system_->routines().StartRoutine(
        RunRequestVersion(shared_from_this(), files_.get(), operation, appendTimeTicks, timeoutSeconds));
    return operation;
}

namespace {
Task<void> RunLoadManifest([[maybe_unused]] std::shared_ptr<ResourcePackage> keepAlive, PackageFileSystem* files,
                           std::shared_ptr<AsyncOperation> operation, std::string version, int timeoutSeconds,
                           std::function<void(ManifestPtr)> install) {
    auto load = files->LoadManifest(std::move(version), timeoutSeconds);
    auto result = co_await load;
    if (!result.ok()) {
        operation->Fail(result.error());
        co_return;
    }
    // The new manifest is in place before the operation succeeds, so lookups made on completion
    // use it. A failed load returns earlier and leaves the previous manifest active.
    install(result.value());
    operation->Succeed();
}
}  // namespace

std::shared_ptr<AsyncOperation> ResourcePackage::UpdatePackageManifestAsync(const std::string& packageVersion,
                                                                            int timeoutSeconds) {
    if (auto reason = NotReady(false)) return Failed<AsyncOperation>(*reason);
    auto operation = Started<AsyncOperation>();
    // Captures the bare package pointer, which stays valid because RunLoadManifest holds keepAlive
    // until it ends.
    auto install = [this](ManifestPtr manifest) {
        ManifestPtr previous;
        if (registry_) {
            // The old registry is detached before it is replaced, and its manifest is kept aside
            // so that the last step can pass it to the workers. Loads already running own the old
            // registry and finish against it. On a first load there is no registry and previous
            // stays null.
            registry_->Detach();
            previous = registry_->manifest();
        }
        registry_ = std::make_shared<BundleRegistry>(std::move(manifest), *files_, system_->routines(),
                                                     system_->slice(), loadingMaxConcurrency_, autoUnload_);
        system_->workers().Release(std::move(previous));
    };
    system_->routines().StartRoutine(
        RunLoadManifest(shared_from_this(), files_.get(), operation, packageVersion, timeoutSeconds, install));
    return operation;
}

std::string ResourcePackage::GetPackageVersion() const {
    // The result is a copy, so it stays usable after a later update replaces the manifest.
    return registry_ ? std::string(registry_->manifest()->packageVersion()) : std::string();
}

std::shared_ptr<ResourceDownloader> ResourcePackage::CreateResourceDownloader(int downloadingMaxNumber,
                                                                             int failedTryAgain) {
    if (auto reason = NotReady(true)) {
        // The failed downloader gets no file list and an empty service reference, since neither
        // may exist yet; the error text is all it carries.
        auto downloader = std::make_shared<ResourceDownloader>(name_, nullptr, 1, 0, std::weak_ptr<DownloadService>());
        downloader->Start();
        downloader->Fail(*reason);
        return downloader;
    }
    // The file list is worked out from the manifest loaded now, so a downloader made before an
    // update does not cover the new version's files. Unlike the failed one above, it is returned
    // without a Start call here.
    return std::make_shared<ResourceDownloader>(name_, files_->FilesToDownload(registry_->manifest()),
                                                downloadingMaxNumber, failedTryAgain, files_->downloadService());
}

namespace {
Task<void> RunClear([[maybe_unused]] std::shared_ptr<ResourcePackage> keepAlive, PackageFileSystem* files, ManifestPtr manifest,
                    std::shared_ptr<AsyncOperation> operation) {
    auto clear = files->ClearUnusedBundleFiles(std::move(manifest));
    auto result = co_await clear;
    result.ok() ? operation->Succeed() : operation->Fail(result.error());
}
}  // namespace

std::shared_ptr<AsyncOperation> ResourcePackage::ClearCacheFilesAsync(const std::string& clearMode) {
    if (auto reason = NotReady(true)) return Failed<AsyncOperation>(*reason);
    if (clearMode != kClearUnusedBundleFiles) {
        return Failed<AsyncOperation>("package " + name_ + ": unknown cache clean-up \"" + clearMode + "\"");
    }
    auto operation = Started<AsyncOperation>();
    // The manifest is taken at the time of the call, so an update during the clean-up does not
    // change which files count as listed.
    system_->routines().StartRoutine(RunClear(shared_from_this(), files_.get(), registry_->manifest(), operation));
    return operation;
}

// Also false when no manifest is loaded, so false alone does not prove that the location is wrong.
bool ResourcePackage::CheckLocationValid(const std::string& location) const {
    return registry_ && registry_->manifest()->FindAsset(location).has_value();
}

// Requires a loaded manifest and an index that came from that same manifest. The texts are copied
// into strings, so the info outlasts the manifest.
AssetInfo ResourcePackage::InfoOf(std::uint32_t asset) const {
    const auto& manifest = *registry_->manifest();
    const auto entry = manifest.asset(asset);
    return {name_, std::string(entry.location), entry.kind, std::string(manifest.bundle(entry.bundle).name)};
}

std::vector<AssetInfo> ResourcePackage::GetAssetInfos(const std::string& tag) const {
    // Views the one tag as a span of length 1; the view is used only during this call, while the
    // caller's string exists.
    return GetAssetInfos(std::span(&tag, 1));
}

std::vector<AssetInfo> ResourcePackage::GetAssetInfos(std::span<const std::string> tags) const {
    std::vector<AssetInfo> out;
    if (!registry_) return out;
    for (auto asset : registry_->manifest()->AssetsWithAnyTag(tags)) out.push_back(InfoOf(asset));
    return out;
}

AssetInfo ResourcePackage::GetAssetInfo(const std::string& location) const {
    // Without a manifest the lookup yields nullopt, the same as an unlisted location. Both fall
    // through to an info that repeats the location, with kind Bytes and no bundle name, so the
    // kind says nothing about a real asset there.
    if (auto asset = registry_ ? registry_->manifest()->FindAsset(location) : std::nullopt) return InfoOf(*asset);
    return {name_, location, AssetKind::Bytes, ""};
}

std::shared_ptr<AssetHandle> ResourcePackage::LoadAssetAsync(const std::string& location, std::uint32_t priority) {
    return LoadAsset(location, std::nullopt, priority, false);
}

std::shared_ptr<AssetHandle> ResourcePackage::LoadAssetAsync(const std::string& location, AssetKind type,
                                                             std::uint32_t priority) {
    return LoadAsset(location, type, priority, false);
}

std::shared_ptr<AssetHandle> ResourcePackage::LoadAssetAsync(const AssetInfo& assetInfo, std::uint32_t priority) {
    // Only location and kind are taken from the info. The location is looked up again in the
    // current manifest, so an info from before an update still works if the location is still
    // listed.
    return LoadAsset(assetInfo.location, assetInfo.assetType, priority, false);
}

std::shared_ptr<AssetHandle> ResourcePackage::LoadAssetSync(const std::string& location) {
    return LoadAsset(location, std::nullopt, 0, true);
}

std::shared_ptr<AllAssetsHandle> ResourcePackage::LoadAllAssetsAsync(const std::string& location, std::uint32_t priority) {
    return LoadAllAssets(location, std::nullopt, priority);
}

namespace {

// Without a requested kind every asset matches; this is how the untyped loads accept whatever they
// find.
std::optional<std::string> KindMismatch(const AssetObject& asset, std::optional<AssetKind> kind) {
    if (!kind || asset.kind() == *kind) return std::nullopt;
    return "asset " + asset.location() + " is a " + std::string(ToString(asset.kind())) + " asset, not a " +
           std::string(ToString(*kind)) + " asset";
}

// Fills the handle from the loaded bundle that holds the asset.
void Fill(LoadHandle& handle, const ManifestPtr& manifest, std::uint32_t asset, std::optional<AssetKind> kind,
          bool allOfBundle, const LoadedBundle& bundle) {
    // The casts are unchecked: LoadAllAssets must pass true with an AllAssetsHandle, and LoadAsset
    // false with an AssetHandle. Filtering by kind may leave an empty list, which still counts as
    // success.
    if (allOfBundle) {
        std::vector<std::shared_ptr<AssetObject>> assets;
        for (const auto& a : bundle.assets) {
            if (!kind || a->kind() == *kind) assets.push_back(a);
        }
        static_cast<AllAssetsHandle&>(handle).SetAssets(std::move(assets));
        handle.Succeed();
        return;
    }
    const auto location = manifest->asset(asset).location;
    auto found = bundle.Find(location);
    if (!found) return handle.Fail("asset " + std::string(location) + " is missing from its bundle");
    if (auto mismatch = KindMismatch(*found, kind)) return handle.Fail(*mismatch);
    static_cast<AssetHandle&>(handle).SetAsset(std::move(found));
    handle.Succeed();
}

Task<void> RunLoadAsset(std::shared_ptr<BundleRegistry> registry, std::shared_ptr<LoadHandle> handle,
                        std::uint32_t asset, std::optional<AssetKind> kind, bool allOfBundle, std::int64_t priority) {
    // Closure gives the bundles this asset needs, and the first one is taken as the asset's own.
    // With a closure of 5, 2, 9 all three are requested, main becomes bundle 5, and 2 and 9 are
    // awaited just to know that they loaded.
    const auto closure = registry->Closure(registry->manifest()->asset(asset).bundle);
    // Every bundle starts loading before the first is awaited.
    std::vector<Task<Outcome<std::shared_ptr<LoadedBundle>>>> loads;
    for (auto bundle : closure) loads.push_back(registry->Get(bundle, priority));
    std::shared_ptr<LoadedBundle> main;
    for (auto& load : loads) {
        auto result = co_await load;
        if (!result.ok()) {
            // The first failure in closure order ends the load; results after it are not awaited.
            handle->Release();  // a failed load holds nothing
            handle->Fail(result.error());
            co_return;
        }
        if (!main) main = result.value();
    }
    Fill(*handle, registry->manifest(), asset, kind, allOfBundle, *main);
}

}  // namespace

std::optional<std::uint32_t> ResourcePackage::HoldForLoad(LoadHandle& handle, const std::string& location) {
    if (auto reason = NotReady(true)) {
        handle.Fail(*reason);
        return std::nullopt;
    }
    const auto asset = registry_->manifest()->FindAsset(location);
    if (!asset) {
        handle.Fail("package " + name_ + " has no asset at \"" + location + "\"");
        return std::nullopt;
    }
    // The handle holds the bundles before any of them is requested, so an unload pass during the
    // load does not count the ones already in memory as unused.
    handle.Hold(registry_, registry_->Closure(registry_->manifest()->asset(*asset).bundle));
    return asset;
}

std::shared_ptr<AssetHandle> ResourcePackage::LoadAsset(const std::string& location, std::optional<AssetKind> kind,
                                                        std::uint32_t priority, bool now) {
    auto handle = Started<AssetHandle>();
    const auto asset = HoldForLoad(*handle, location);
    if (!asset) return handle;
    if (!now) {
        // The routine gets the registry, not the package, because the asset index is valid only
        // for that registry's manifest. If an update replaces registry_ meanwhile, this load still
        // reads the right entry.
        system_->routines().StartRoutine(RunLoadAsset(registry_, handle, *asset, kind, false, priority));
        return handle;
    }
    std::shared_ptr<LoadedBundle> main;
    // The synchronous path mirrors RunLoadAsset, but reads one bundle after another without
    // suspending, so the handle is complete on return. It too relies on the asset's own bundle
    // coming first in the closure.
    for (auto bundle : registry_->Closure(registry_->manifest()->asset(*asset).bundle)) {
        auto result = registry_->GetNow(bundle);
        if (!result.ok()) {
            handle->Release();
            handle->Fail(result.error());
            return handle;
        }
        if (!main) main = result.value();
    }
    Fill(*handle, registry_->manifest(), *asset, kind, false, *main);
    return handle;
}

std::shared_ptr<AllAssetsHandle> ResourcePackage::LoadAllAssets(const std::string& location,
                                                                std::optional<AssetKind> kind, std::uint32_t priority) {
    auto handle = Started<AllAssetsHandle>();
    const auto asset = HoldForLoad(*handle, location);
    if (!asset) return handle;
    // The location serves to find the bundle; Fill then collects that bundle's assets, not those
    // of the other bundles in the closure.
    system_->routines().StartRoutine(RunLoadAsset(registry_, handle, *asset, kind, true, priority));
    return handle;
}

std::shared_ptr<AsyncOperation> ResourcePackage::UnloadUnusedAssetsAsync() {
    if (auto reason = NotReady(true)) return Failed<AsyncOperation>(*reason);
    // The unloading happens within this call, so the operation returned has already succeeded.
    registry_->UnloadUnused();
    auto operation = Started<AsyncOperation>();
    operation->Succeed();
    return operation;
}

std::size_t ResourcePackage::loadedBundleCount() const { return registry_ ? registry_->loadedCount() : 0; }

}  // namespace engine::assets
