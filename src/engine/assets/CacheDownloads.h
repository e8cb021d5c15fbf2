#pragma once
#include <cstdint>
#include <memory>

#include "engine/assets/PackageCache.h"
#include "engine/assets/PackageFileSystem.h"
#include "engine/assets/PackageServices.h"
#include "engine/assets/ResourceDownloader.h"
#include "engine/core/RoutineHost.h"

namespace engine::assets {

// Downloads bundle files into a PackageCache. Every file goes to temp/<digest>.part,
// written by the HTTP client; a worker then digests the whole file and adopts it into
// the cache only when its size and digest match. Files below the resumable minimum
// start that temp file afresh at every attempt; larger ones keep their partial temp
// file between attempts (and between runs of the process) and continue with a range
// request; a server that answers
// a range request with the whole file (status 200) has appended it to the partial file,
// so that file is dropped and the download starts over from zero. All transfers go
// through one request queue, refilled on the network thread. A file's addresses are asked
// of the remote services (on the main thread) when its transfer starts; its attempts use
// them in turn, main first, one second apart. One fetch at a time owns a temp file,
// together with the file jobs it started (see PartialFiles).
class CacheDownloads : public DownloadService {
public:
    CacheDownloads(FileSystemContext context, PackageCache& cache, std::shared_ptr<IRemoteServices> remote,
                   std::int64_t resumeMinimumSize);
    ~CacheDownloads() override;

    std::unique_ptr<DownloadBatch> Start(DownloadListPtr files, int maxConcurrency, int retries,
                                         DownloadObserver observer) override;
    void PostToMainThread(std::function<void()> work) override;

    struct Batch;
    class PartialFiles;

private:
    FileSystemContext context_;
    PackageCache& cache_;
    std::shared_ptr<IRemoteServices> remote_;
    std::int64_t resumeMinimumSize_;
    std::unique_ptr<PartialFiles> partialFiles_;  // main thread: who may touch each temp file
    // Hosts the transfers of every batch; when the package goes, they go with it.
    RoutineHost routines_;  // batches hold their routines weakly
};

}  // namespace engine::assets
