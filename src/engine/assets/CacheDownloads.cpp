#include "engine/assets/CacheDownloads.h"

#include <algorithm>
#include <set>

#include "engine/assets/WorkerPool.h"
#include "engine/core/Wait.h"
#include "engine/assets/VerifiedFile.h"
#include "engine/net/WebRequest.h"

namespace engine::assets {
namespace fs = std::filesystem;

namespace {

constexpr double kRetryPauseSeconds = 1.0;
// Fetchers per transfer slot: each keeps one request in the client's hands, whose queue
// refills the slots on the network thread, so together they must cover what a frame of
// completions takes away; but each request the client holds costs the main thread a
// little every frame.
constexpr int kFetchersPerSlot = 16;

}  // namespace

// Main thread: the partial files in use. A fetcher claims temp/<digest>.part (by its
// digest) before it touches it, and every file job it starts on the workers shares the
// claim, which ends only once the fetcher and all of those jobs have ended. A fetcher
// stopped while its rename or removal runs on a worker thus keeps the file until that
// job is done, and a later fetch of the same file (or of a second bundle with the same
// digest) waits.
class CacheDownloads::PartialFiles {
public:
    using Claim = std::shared_ptr<void>;

    Task<Claim> Acquire(Sha256 digest) {
        while (held_->contains(digest)) co_await NextFrame();
        held_->insert(digest);
        co_return std::make_shared<Releaser>(held_, digest);
    }

private:
    using Held = std::set<Sha256>;
    struct Releaser {
        Releaser(const std::shared_ptr<Held>& held, const Sha256& digest) : held(held), digest(digest) {}
        ~Releaser() {
            if (auto h = held.lock()) h->erase(digest);
        }
        std::weak_ptr<Held> held;  // gone with the downloads
        Sha256 digest;
    };
    std::shared_ptr<Held> held_ = std::make_shared<Held>();
};

namespace {

// What the routines of one batch share.
struct BatchState {
    BatchState(FileSystemContext c, PackageCache& store, CacheDownloads::PartialFiles& partials,
               std::shared_ptr<IRemoteServices> addresses, std::int64_t minimum, DownloadListPtr f, int r,
               DownloadObserver o, int concurrency)
        : context(c), cache(store), partialFiles(partials), remote(std::move(addresses)), resumeMinimum(minimum),
          files(std::move(f)), retries(r), observer(std::move(o)), queue(concurrency) {}

    FileSystemContext context;
    PackageCache& cache;
    CacheDownloads::PartialFiles& partialFiles;  // outlives the routines
    std::shared_ptr<IRemoteServices> remote;
    std::int64_t resumeMinimum;
    DownloadListPtr files;
    int retries;
    DownloadObserver observer;
    WebRequestQueue queue;
    std::size_t next = 0;  // the first file no fetcher has taken

    struct Running {
        std::size_t file;
        std::uint64_t prefix;
        std::shared_ptr<WebRequest> request;
        std::uint64_t reported;
    };
    std::vector<Running> running;  // polled once a frame for received bytes
    std::size_t finished = 0;
};

// Worker: how much of a partial download of a resumable file can be kept; drops what
// cannot.
std::uint64_t KeepPartial(const fs::path& temp, std::uint64_t size) {
    std::error_code ec;
    const auto existing = fs::file_size(temp, ec);
    if (ec) return 0;
    if (existing < size) return existing;
    fs::remove(temp, ec);
    return 0;
}

// Why a finished request did not deliver the whole file, or "" when it did.
std::string CheckTransfer(const WebRequest& request, std::uint64_t prefix, std::uint64_t expected) {
    if (request.result() != WebRequestResult::Success) return "GET " + request.url() + ": " + request.error();
    const std::uint64_t size = prefix + request.downloadedBytes();
    if (size != expected) {
        return "GET " + request.url() + ": received " + std::to_string(size) + " bytes, expected " +
               std::to_string(expected);
    }
    return "";
}

// Worker: the downloaded file enters the cache only when its size and digest match;
// otherwise nothing of it is kept. The digest is taken here rather than while the
// network thread writes, so files are digested side by side on the workers and the
// network thread only moves bytes.
Outcome<std::monostate> Settle(const fs::path& temp, const fs::path& target, std::uint64_t size, const Sha256& digest) {
    if (auto mismatch = CheckFile(temp, size, digest)) {
        std::error_code ec;
        fs::remove(temp, ec);
        return Outcome<std::monostate>::Fail(*mismatch);
    }
    return PackageCache::Adopt(temp, target);
}

Task<void> ReportProgress(std::shared_ptr<BatchState> s) {
    while (s->finished < s->files->size()) {
        co_await NextFrame();
        for (auto& r : s->running) {
            const std::uint64_t bytes = r.prefix + r.request->downloadedBytes();
            if (bytes == r.reported) continue;
            r.reported = bytes;
            s->observer.onBytes(r.file, bytes);
        }
    }
}

Task<void> RemoveOnWorker(WorkerPool& workers, fs::path path, std::shared_ptr<void> claim) {
    auto job = workers.Run(
        [path] {
            std::error_code ec;
            return fs::remove(path, ec);
        },
        std::move(claim));
    co_await job;
}

// One of the batch's fetchers: takes the next file nobody has taken and fetches it,
// attempt after attempt, until there is none left. The transfers are awaited here, in
// the routine itself, so stopping the routine aborts its transfer.
Task<void> Fetcher(std::shared_ptr<BatchState> s) {
    while (s->next < s->files->size()) {
        const std::size_t index = s->next++;
        const BundleEntry file = s->files->entry(index);  // the batch holds the manifest
        const fs::path temp = s->cache.TempPath(file.sha256);
        const fs::path target = s->cache.BundlePath(file.fileName);
        const bool resumable = std::int64_t(file.fileSize) >= s->resumeMinimum;
        const auto urls = s->remote->GetRemoteUrls(std::string(file.fileName));
        if (urls.empty()) {
            s->observer.onGiveUp(index, "no download address for " + std::string(file.fileName));
            co_return;
        }
        auto claiming = s->partialFiles.Acquire(file.sha256);
        const auto claim = co_await claiming;
        for (int attempt = 0;;) {
            // A resumable file goes on from what an earlier attempt left; any other starts
            // afresh, emptied by the transfer itself.
            std::uint64_t prefix = 0;
            if (resumable) {
                auto prepare = s->context.workers.Run([temp, size = file.fileSize] { return KeepPartial(temp, size); }, claim);
                prefix = co_await prepare;
            }

            auto request = std::make_shared<WebRequest>(urls[std::size_t(attempt) % urls.size()], "GET");
            // The file can never be longer than the bundle: an endless answer stops there.
            request->DownloadToFile(temp, std::nullopt, file.fileSize, resumable ? FileStart::Append : FileStart::Replace);
            if (prefix > 0) request->SetRequestHeader("Range", "bytes=" + std::to_string(prefix) + "-");
            std::string error;
            s->running.push_back({index, prefix, request, prefix});
            try {
                auto operation = request->SendWebRequest(s->queue);
                co_await operation;
            } catch (const std::invalid_argument& e) {
                error = e.what();
            }
            std::erase_if(s->running, [&](const auto& r) { return r.file == index; });

            if (prefix > 0 && request->responseCode() == 200) {
                // The server ignored the range: the whole file went behind the partial one
                // (and stopped at the bundle's size). Start over from zero at once: the
                // next request asks for no range, so this happens once per attempt.
                auto remove = RemoveOnWorker(s->context.workers, temp, claim);
                co_await remove;
                continue;
            }
            if (error.empty()) error = CheckTransfer(*request, prefix, file.fileSize);
            if (error.empty()) {
                auto settle = s->context.workers.Run(
                    [temp, target, size = file.fileSize, digest = file.sha256] { return Settle(temp, target, size, digest); },
                    claim);
                const auto settled = co_await settle;
                if (settled.ok()) {
                    s->cache.Add(file.fileName, file.fileSize);
                    ++s->finished;
                    s->observer.onDone(index);
                    break;
                }
                error = "GET " + request->url() + ": " + settled.error();
            } else if (request->result() == WebRequestResult::Success) {
                // Complete but of the wrong size: nothing of it is worth keeping.
                auto remove = RemoveOnWorker(s->context.workers, temp, claim);
                co_await remove;
            }
            s->observer.onError(index, error);
            if (attempt >= s->retries) {
                s->observer.onGiveUp(index, error);
                co_return;
            }
            ++attempt;
            co_await Delay(kRetryPauseSeconds, TimeKind::Realtime);
        }
    }
}

}  // namespace

// Its routines stop when the batch goes.
struct CacheDownloads::Batch : DownloadBatch {
    std::vector<OwnedRoutine> routines;
};

CacheDownloads::CacheDownloads(FileSystemContext context, PackageCache& cache, std::shared_ptr<IRemoteServices> remote,
                               std::int64_t resumeMinimumSize)
    : context_(context), cache_(cache), remote_(std::move(remote)), resumeMinimumSize_(resumeMinimumSize),
      partialFiles_(std::make_unique<PartialFiles>()) {}

CacheDownloads::~CacheDownloads() = default;

std::unique_ptr<DownloadBatch> CacheDownloads::Start(DownloadListPtr files, int maxConcurrency, int retries,
                                                     DownloadObserver observer) {
    const std::size_t count = files->size();
    auto state = std::make_shared<BatchState>(context_, cache_, *partialFiles_, remote_, resumeMinimumSize_, std::move(files),
                                              retries, std::move(observer), std::max(1, maxConcurrency));
    auto batch = std::make_unique<Batch>();
    const std::size_t fetchers = std::min(count, std::size_t(std::max(1, maxConcurrency)) * kFetchersPerSlot);
    for (std::size_t i = 0; i < fetchers; ++i) batch->routines.push_back(routines_.StartOwnedRoutine(Fetcher(state)));
    batch->routines.push_back(routines_.StartOwnedRoutine(ReportProgress(state)));
    return batch;
}

void CacheDownloads::PostToMainThread(std::function<void()> work) { context_.mainThread.Post(std::move(work)); }

}  // namespace engine::assets
