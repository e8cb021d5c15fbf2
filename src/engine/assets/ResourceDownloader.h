#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/AsyncOperation.h"
#include "engine/assets/PackageManifest.h"
#include "engine/core/Event.h"

namespace engine::assets {

// The files a downloader fetches, in order: bundles of one manifest, by number. Only the
// numbers are kept (a list of a hundred thousand files costs the main thread no more than
// a copy of them); names, sizes and digests are read from the manifest, and addresses are
// asked for when a transfer of the file starts.
struct DownloadList {
    std::shared_ptr<const PackageManifest> manifest;  // none when the list is empty
    std::vector<std::uint32_t> bundles;
    std::uint64_t totalBytes = 0;  // of all the files

    std::size_t size() const { return bundles.size(); }
    bool empty() const { return bundles.empty(); }
    BundleEntry entry(std::size_t file) const { return manifest->bundle(bundles[file]); }
};
using DownloadListPtr = std::shared_ptr<const DownloadList>;

// What a transfer reports back; every call comes on the main thread.
struct DownloadObserver {
    std::function<void(std::size_t file, std::uint64_t bytes)> onBytes;  // bytes of that file so far
    std::function<void(std::size_t file)> onDone;                        // checked and in the store
    std::function<void(std::size_t file, const std::string& error)> onError;  // one failed attempt
    std::function<void(std::size_t file, const std::string& error)> onGiveUp;  // no attempt left
};

// Runs the transfers of one downloader: at most maxConcurrency at once, each file tried
// up to 1 + retries times. Destroying it aborts what still runs.
class DownloadBatch {
public:
    virtual ~DownloadBatch() = default;
};

class DownloadService {
public:
    virtual ~DownloadService() = default;
    virtual std::unique_ptr<DownloadBatch> Start(DownloadListPtr files, int maxConcurrency, int retries,
                                                 DownloadObserver observer) = 0;
    // Runs work on the main thread soon, within the manager's time slice.
    virtual void PostToMainThread(std::function<void()> work) = 0;
};

// Downloads the files a package lacks. Its events are raised on the main thread: an
// error for every failed attempt of a file (package, file, error), and progress
// (package, progress 0..1, total count, total bytes, current count, current bytes) at
// most once a frame while bytes arrive. The downloader fails when one file has used
// all its attempts; the other transfers are then stopped.
class ResourceDownloader : public AsyncOperation {
public:
    // Without a service (modes that do not download, a package that has shut down) a
    // downloader with files to fetch fails when it begins.
    ResourceDownloader(std::string packageName, DownloadListPtr files, int maxConcurrency, int retries,
                       std::weak_ptr<DownloadService> service);
    ~ResourceDownloader() override;

    Event<const std::string&, const std::string&, const std::string&> downloadErrorCallback;
    Event<const std::string&, float, int, std::int64_t, int, std::int64_t> downloadUpdateCallback;

    int totalDownloadCount() const { return int(files_->size()); }
    std::int64_t totalDownloadBytes() const { return totalBytes_; }
    int currentDownloadCount() const { return doneCount_; }
    std::int64_t currentDownloadBytes() const;
    float progress() const override;

    void BeginDownload();

private:
    // Runs work on the main thread soon, if the downloader is still there.
    void Later(std::function<void(ResourceDownloader&)> work);
    void OnBytes(std::size_t file, std::uint64_t bytes);
    void OnDone(std::size_t file);
    void OnError(std::size_t file, std::string error);
    void OnGiveUp(std::size_t file, std::string error);
    void RaiseProgress();
    void ScheduleProgress();
    void Finish(bool ok, const std::string& error);

    std::string packageName_;
    DownloadListPtr files_;  // shared with the transfers
    int maxConcurrency_;
    int retries_;
    std::weak_ptr<DownloadService> service_;
    std::unique_ptr<DownloadBatch> batch_;
    std::int64_t totalBytes_;
    std::vector<std::uint64_t> fileBytes_;
    std::int64_t doneBytes_ = 0;     // of the finished files
    std::int64_t partialBytes_ = 0;  // of the running ones
    int doneCount_ = 0;
    bool progressPending_ = false;
    std::shared_ptr<ResourceDownloader*> self_;
};

}  // namespace engine::assets
