#include "engine/assets/CacheFileSystem.h"

#include "engine/app/Application.h"
#include "engine/assets/BundleReader.h"
#include "engine/assets/PackageCache.h"
#include "engine/assets/WorkerPool.h"
#include "engine/core/Log.h"

namespace engine::assets {
namespace {

class CacheFileSystem : public PackageFileSystem {
public:
    CacheFileSystem(FileSystemContext context, CacheFileSystemParameters parameters)
        : context_(context),
          parameters_(std::move(parameters)),
          cache_(parameters_.root.empty() ? Application::persistentDataPath() / "PackageCache" / context.packageName
                                          : parameters_.root),
          reader_(context, parameters_.bundleOffsetReader, parameters_.verifyMaxConcurrency) {}

    Task<Outcome<Done>> Initialize() override {
        if (!parameters_.remoteServices) {
            co_return Outcome<Done>::Fail("package " + context_.packageName + ": no remote services given");
        }
        auto scan = context_.workers.Run([root = cache_.root()] { return PackageCache::Scan(root); });
        auto index = co_await scan;
        if (!index.ok()) co_return Outcome<Done>::Fail(index.error());
        cache_.SetIndex(std::move(index.value()));
        co_return Done{};
    }

    Task<Outcome<std::string>> RequestVersion(bool, int) override {
        co_return Outcome<std::string>::Fail("not yet");
    }

    Task<Outcome<ManifestPtr>> LoadManifest(std::string, int) override {
        co_return Outcome<ManifestPtr>::Fail("not yet");
    }

    Task<Outcome<std::shared_ptr<LoadedBundle>>> LoadBundle(ManifestPtr manifest, std::uint32_t bundle) override {
        const auto entry = manifest->bundle(bundle);
        if (!cache_.Has(entry)) co_return NotCached(entry);
        const std::string fileName(entry.fileName);
        auto load = reader_.Load(cache_.BundlePath(fileName), manifest, bundle);
        auto result = co_await load;
        if (!result.ok()) Drop(fileName);
        co_return result;
    }

    Outcome<std::shared_ptr<LoadedBundle>> LoadBundleNow(const ManifestPtr& manifest, std::uint32_t bundle) override {
        const auto entry = manifest->bundle(bundle);
        if (!cache_.Has(entry)) return NotCached(entry);
        auto result = reader_.LoadNow(cache_.BundlePath(entry.fileName), entry);
        if (!result.ok()) Drop(std::string(entry.fileName));
        return result;
    }

    std::vector<DownloadFile> FilesToDownload(const PackageManifest& manifest) override {
        std::vector<DownloadFile> files;
        for (std::uint32_t b = 0; b < manifest.bundleCount(); ++b) {
            const auto entry = manifest.bundle(b);
            if (cache_.Has(entry)) continue;
            const std::string fileName(entry.fileName);
            files.push_back({fileName, entry.fileSize, entry.sha256, parameters_.remoteServices->GetRemoteUrls(fileName)});
        }
        return files;
    }

    Task<Outcome<Done>> ClearUnusedBundleFiles(ManifestPtr manifest) override {
        auto unlisted = cache_.Unlisted(*manifest);
        for (const auto& name : unlisted) cache_.Forget(name);
        std::vector<std::string> keepTemps;
        for (std::uint32_t b = 0; b < manifest->bundleCount(); ++b) {
            keepTemps.push_back(cache_.TempPath(manifest->bundle(b).sha256).filename().string());
        }
        const auto keepManifest = cache_.ManifestPath(context_.packageName, manifest->packageVersion()).filename().string();
        auto remove = context_.workers.Run([root = cache_.root(), unlisted, keepTemps, keepManifest] {
            PackageCache::RemoveStale(root, keepTemps, keepManifest);
            return PackageCache::RemoveBundles(root, unlisted);
        });
        const auto removed = co_await remove;
        Log::Info("[" + context_.packageName + "] cache clean-up removed " + std::to_string(removed) + " bundle files");
        co_return Done{};
    }

private:
    Outcome<std::shared_ptr<LoadedBundle>> NotCached(const BundleEntry& entry) const {
        return Outcome<std::shared_ptr<LoadedBundle>>::Fail("bundle \"" + std::string(entry.name) + "\" (" +
                                                            std::string(entry.fileName) + ") is not in the cache");
    }
    // A cached file that failed its check goes, so that the next download fetches it again.
    void Drop(const std::string& fileName) {
        cache_.Forget(fileName);
        std::error_code ec;
        std::filesystem::remove(cache_.BundlePath(fileName), ec);
    }

    FileSystemContext context_;
    CacheFileSystemParameters parameters_;
    PackageCache cache_;
    BundleReader reader_;
};

}  // namespace

std::unique_ptr<PackageFileSystem> MakeCacheFileSystem(FileSystemContext context, CacheFileSystemParameters parameters) {
    return std::make_unique<CacheFileSystem>(context, std::move(parameters));
}

}  // namespace engine::assets
