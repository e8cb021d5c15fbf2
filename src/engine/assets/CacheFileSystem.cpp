#include "engine/assets/CacheFileSystem.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/app/Application.h"
#include "engine/assets/BundleReader.h"
#include "engine/assets/DoneSignal.h"
#include "engine/assets/CacheDownloads.h"
#include "engine/assets/PackageCache.h"
#include "engine/assets/PackageFileNames.h"
#include "engine/assets/RequestWait.h"
#include "engine/assets/WorkerPool.h"
#include "engine/core/Log.h"
#include "engine/core/RoutineHost.h"
#include "engine/text/AtomicFile.h"

namespace engine::assets {
namespace {

// The version and check records are one short line each: anything longer is not one.
constexpr std::uint64_t kRecordMaxBytes = 1024;

// The address with a time stamp that no cache on the way has answered before.
std::string WithTimeStamp(const std::string& url) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return url + (url.find('?') == std::string::npos ? "?t=" : "&t=") + std::to_string(now.count());
}

// A manifest that passed its checks, with the bundles it lists that a table of the cache
// lacks: the list of what to download is made on the worker that read the manifest.
struct CheckedManifest {
    ManifestPtr manifest;
    PackageCache::Table table;
    std::vector<std::uint32_t> missing;
    std::uint64_t missingBytes = 0;
};

// The bytes of these bundles: one read per bundle, scattered over the manifest, which at
// a hundred thousand bundles costs milliseconds.
std::uint64_t BytesOf(const PackageManifest& manifest, const std::vector<std::uint32_t>& bundles) {
    std::uint64_t bytes = 0;
    for (const std::uint32_t b : bundles) bytes += manifest.bundle(b).fileSize;
    return bytes;
}

// Worker: the manifest, with what the table lacks of it.
Outcome<CheckedManifest> WithMissing(Outcome<ManifestPtr> manifest, PackageCache::Table table) {
    if (!manifest.ok()) return Outcome<CheckedManifest>::Fail(manifest.error());
    auto missing = MissingBundles(*table, *manifest.value());
    const std::uint64_t bytes = BytesOf(*manifest.value(), missing);
    return CheckedManifest{std::move(manifest.value()), std::move(table), std::move(missing), bytes};
}

// Worker: a manifest that came over the network. Once it passes its check it is kept in
// the cache for the next start (a failed write only costs a download then).
Outcome<ManifestPtr> AcceptManifest(std::shared_ptr<ByteBuffer> bytes, const ManifestCheck& check,
                                    const std::string& package, const std::string& version,
                                    const std::filesystem::path& cachePath) {
    auto manifest = ParseCheckedManifest(std::move(*bytes), check, package, version);
    if (manifest.ok()) {
        try {
            const auto& raw = manifest.value()->bytes();
            WriteFileAtomically(cachePath, std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
        } catch (const std::exception& e) {
            Log::Warning(std::string("cannot keep the manifest in the cache: ") + e.what());
        }
    }
    return manifest;
}

class CacheFileSystem : public PackageFileSystem {
public:
    CacheFileSystem(FileSystemContext context, CacheFileSystemParameters parameters)
        : context_(context),
          parameters_(std::move(parameters)),
          cache_(parameters_.root.empty() ? Application::persistentDataPath() / "PackageCache" / context.packageName
                                          : parameters_.root),
          reader_(context, parameters_.bundleOffsetReader, parameters_.verifyMaxConcurrency,
                  [this](const BundleEntry& refused) { Drop(std::string(refused.fileName)); }),
          downloads_(std::make_shared<CacheDownloads>(context, cache_, parameters_.remoteServices,
                                                      parameters_.resumeDownloadMinimumSize)) {}

    Task<Outcome<Done>> Initialize() override {
        if (!parameters_.remoteServices) {
            co_return Outcome<Done>::Fail("package " + context_.packageName + ": no remote services given");
        }
        // The listing of the bundle files (a stat per file) starts beside the making of
        // the folders and runs on while the version and the manifest's check record are
        // fetched; the manifest load waits for it, and everything that asks the index
        // comes after a manifest load.
        listing_ = std::make_shared<Listing>();
        listingRoutine_ = context_.routines.StartOwnedRoutine(ListBundles(listing_));
        auto make = context_.workers.Run([root = cache_.root()] { return PackageCache::MakeFolders(root); });
        auto made = co_await make;
        if (!made.ok()) co_return Outcome<Done>::Fail(made.error());
        co_return Done{};
    }

    Task<Outcome<std::string>> RequestVersion(bool appendTimeTicks, int timeoutSeconds) override {
        auto fetch = Fetch(VersionFileName(context_.packageName), appendTimeTicks, timeoutSeconds, kRecordMaxBytes);
        auto answer = co_await fetch;
        if (!answer.ok()) co_return Outcome<std::string>::Fail(answer.error());
        co_return ParseVersionText(answer.value()->text(), context_.packageName);
    }

    Task<Outcome<ManifestPtr>> LoadManifest(std::string version, int timeoutSeconds) override {
        using Result = Outcome<ManifestPtr>;
        const std::string& package = context_.packageName;
        auto fetchCheck = Fetch(ManifestCheckFileName(package, version), false, timeoutSeconds, kRecordMaxBytes);
        auto checkAnswer = co_await fetchCheck;
        if (!checkAnswer.ok()) co_return Result::Fail(checkAnswer.error());
        const auto check = ParseManifestCheck(checkAnswer.value()->text());
        if (!check) co_return Result::Fail(checkAnswer.value()->url() + " is not a manifest check record");

        if (!listing_->done) {
            SignalAwaiter listed(listing_, *listing_);
            co_await listed;
        }
        if (listing_->error) co_return Result::Fail(*listing_->error);

        const auto cachePath = cache_.ManifestPath(package, version);
        auto readCached = context_.workers.Run([cachePath, check = *check, package, version, table = cache_.table()] {
            return WithMissing(ReadManifestFile(cachePath, check, package, version), table);
        });
        auto cached = co_await readCached;
        if (cached.ok()) co_return Remember(std::move(cached.value()));

        // The check record gives the manifest's size: a longer answer cannot pass it.
        auto fetchManifest = Fetch(ManifestFileName(package, version), false, timeoutSeconds, std::max<std::uint64_t>(check->size, 1));
        auto answer = co_await fetchManifest;
        if (!answer.ok()) co_return Result::Fail(answer.error());
        // The body is copied, and freed, on the worker: for a large manifest either costs
        // the main thread far more than a frame.
        auto body = std::make_shared<std::vector<std::uint8_t>>(answer.value()->TakeData());
        auto accept = context_.workers.Run([body, check = *check, package, version, cachePath, table = cache_.table()] {
            auto bytes = std::make_shared<ByteBuffer>(body->size());
            if (!body->empty()) std::memcpy(bytes->data(), body->data(), body->size());
            std::vector<std::uint8_t>().swap(*body);
            return WithMissing(AcceptManifest(bytes, check, package, version, cachePath), table);
        });
        auto accepted = co_await accept;
        if (!accepted.ok()) co_return Result::Fail(accepted.error());
        co_return Remember(std::move(accepted.value()));
    }

    Task<Outcome<std::shared_ptr<LoadedBundle>>> LoadBundle(ManifestPtr manifest, std::uint32_t bundle) override {
        const auto entry = manifest->bundle(bundle);
        if (!cache_.Has(entry)) co_return NotCached(entry);
        auto load = reader_.Load(cache_.BundlePath(entry.fileName), manifest, bundle);
        co_return co_await load;
    }

    Outcome<std::shared_ptr<LoadedBundle>> LoadBundleNow(const ManifestPtr& manifest, std::uint32_t bundle) override {
        const auto entry = manifest->bundle(bundle);
        if (!cache_.Has(entry)) return NotCached(entry);
        return reader_.LoadNow(cache_.BundlePath(entry.fileName), entry);
    }

    DownloadListPtr FilesToDownload(const ManifestPtr& manifest) override {
        const bool listed = lastManifest_.manifest.lock() == manifest && lastManifest_.table.lock() == cache_.table();
        auto list = std::make_shared<DownloadList>();
        list->manifest = manifest;
        list->bundles = cache_.Missing(*manifest, listed ? &lastManifest_.missing : nullptr);
        // Unchanged since the manifest was loaded: its size was summed on the worker.
        list->totalBytes = listed && list->bundles == lastManifest_.missing ? lastManifest_.missingBytes
                                                                             : BytesOf(*manifest, list->bundles);
        return list;
    }

    std::shared_ptr<DownloadService> downloadService() override { return downloads_; }

    Task<Outcome<Done>> ClearUnusedBundleFiles(ManifestPtr manifest) override {
        // The walk over the table and the manifest runs on the worker too, so a clean-up
        // of a large cache costs the main thread no more than a small one.
        struct Swept {
            std::vector<std::string> names;  // of the files removed
            std::size_t removed = 0;
            PackageCache::Table rest;
        };
        auto table = cache_.table();
        const auto keepManifest = cache_.ManifestPath(context_.packageName, manifest->packageVersion()).filename().string();
        auto remove = context_.workers.Run([root = cache_.root(), table, manifest, added = cache_.UnlistedChanges(*manifest), keepManifest] {
            Swept swept;
            const auto unlisted = UnlistedFiles(*table, *manifest);
            swept.names = added;
            for (const auto at : unlisted) swept.names.emplace_back(table->name(at));
            PackageCache::RemoveStale(root, *manifest, keepManifest);
            swept.removed = PackageCache::RemoveBundles(root, swept.names);
            swept.rest = std::make_shared<const BundleTable>(table->Without(unlisted));
            return swept;
        });
        auto swept = co_await remove;
        cache_.Removed(table, std::move(swept.rest), swept.names);
        context_.workers.Release(std::move(table));  // the index before the clean-up
        context_.workers.Release(std::make_shared<std::vector<std::string>>(std::move(swept.names)));
        Log::Info("[" + context_.packageName + "] cache clean-up removed " + std::to_string(swept.removed) + " bundle files");
        co_return Done{};
    }

private:
    struct Listing : DoneSignal {
        std::optional<std::string> error;
    };
    Task<void> ListBundles(std::shared_ptr<Listing> listing) {
        auto scan = context_.workers.Run([root = cache_.root()] { return PackageCache::Scan(root); });
        auto table = co_await scan;
        if (table.ok()) {
            cache_.SetTable(std::move(table.value()));
        } else {
            listing->error = table.error();
        }
        listing->Set();
    }

    // A small file of the package into memory, from its addresses in turn (main first);
    // answers the first request that succeeded. An answer longer than maxBytes fails.
    Task<Outcome<std::shared_ptr<WebRequest>>> Fetch(std::string fileName, bool appendTimeTicks, int timeoutSeconds,
                                                     std::uint64_t maxBytes) {
        using Result = Outcome<std::shared_ptr<WebRequest>>;
        std::string failures;
        for (const auto& url : parameters_.remoteServices->GetRemoteUrls(fileName)) {
            auto request = MakeGet(appendTimeTicks ? WithTimeStamp(url) : url, timeoutSeconds, maxBytes);
            auto send = SendAndAwait(request);
            const auto unsent = co_await send;
            if (!unsent && request->result() == WebRequestResult::Success) co_return request;
            if (!failures.empty()) failures += "; ";
            failures += unsent ? *unsent : DescribeFailure(*request);
        }
        if (failures.empty()) failures = "no address for " + fileName;
        co_return Result::Fail(failures);
    }

    Outcome<std::shared_ptr<LoadedBundle>> NotCached(const BundleEntry& entry) const {
        return Outcome<std::shared_ptr<LoadedBundle>>::Fail("bundle \"" + std::string(entry.name) + "\" (" +
                                                            std::string(entry.fileName) + ") is not in the cache");
    }
    // A cached file that failed its check goes, so that the next download fetches it
    // again. The file is not in use: it was refused before anything was read from it.
    void Drop(const std::string& fileName) {
        cache_.Forget(fileName);
        std::error_code ec;
        std::filesystem::remove(cache_.BundlePath(fileName), ec);
    }

    ManifestPtr Remember(CheckedManifest checked) {
        lastManifest_ = {checked.manifest, checked.table, std::move(checked.missing), checked.missingBytes};
        return checked.manifest;
    }

    FileSystemContext context_;
    CacheFileSystemParameters parameters_;
    PackageCache cache_;
    // The last manifest loaded, and what it lists that the table it was compared with lacks.
    struct {
        std::weak_ptr<const PackageManifest> manifest;
        std::weak_ptr<const BundleTable> table;
        std::vector<std::uint32_t> missing;
        std::uint64_t missingBytes = 0;
    } lastManifest_;
    BundleReader reader_;
    std::shared_ptr<Listing> listing_;  // made by Initialize
    OwnedRoutine listingRoutine_;       // stops with the file system
    std::shared_ptr<CacheDownloads> downloads_;  // last: its transfers use everything above
};

}  // namespace

std::unique_ptr<PackageFileSystem> MakeCacheFileSystem(FileSystemContext context, CacheFileSystemParameters parameters) {
    return std::make_unique<CacheFileSystem>(context, std::move(parameters));
}

}  // namespace engine::assets
