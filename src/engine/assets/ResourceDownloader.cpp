/*
 * Follows one batch of transfers and turns its reports into byte counts, events and the
 * operation's result. BeginDownload starts the batch; its observers update the counters directly,
 * while event handlers and the final result run later through posted work. Observers and posted
 * work reach the downloader through a shared cell that the destructor clears.
 */
#include "engine/assets/ResourceDownloader.h"

#include "engine/core/FrameLoop.h"

namespace engine::assets {

// A null list becomes an empty one, so files_ can be used without a test. The byte fields are
// initialised from files_, which must stay declared before them.
ResourceDownloader::ResourceDownloader(std::string packageName, DownloadListPtr files, int maxConcurrency,
                                       int retries, std::weak_ptr<DownloadService> service)
    : packageName_(std::move(packageName)),
      files_(files ? std::move(files) : std::make_shared<const DownloadList>()),
      maxConcurrency_(std::max(1, maxConcurrency)),
      retries_(std::max(0, retries)),
      service_(std::move(service)),
      totalBytes_(std::int64_t(files_->totalBytes)),
      fileBytes_(files_->size(), 0),
      self_(std::make_shared<ResourceDownloader*>(this)) {}

// The cell is cleared first, so calls still to come find null and do nothing.
ResourceDownloader::~ResourceDownloader() {
    *self_ = nullptr;
    batch_.reset();  // never from inside the batch: it calls no user code directly
}

std::int64_t ResourceDownloader::currentDownloadBytes() const { return doneBytes_ + partialBytes_; }

float ResourceDownloader::progress() const {
    if (files_->empty()) return 1.0f;
    if (totalBytes_ > 0) return float(double(currentDownloadBytes()) / double(totalBytes_));
    // Without any bytes to count, progress goes by finished files.
    return float(doneCount_) / float(files_->size());
}

void ResourceDownloader::BeginDownload() {
    // A second call does nothing.
    if (status() != OperationStatus::None) return;
    Start();
    if (files_->empty()) {
        Succeed();
        return;
    }
    const auto service = service_.lock();
    if (!service) {
        Fail("package " + packageName_ + " cannot download in its play mode, or has shut down");
        return;
    }
    // The transfers may report after the downloader has finished or is gone. What runs
    // user code (events, the end of the operation) is posted, never run from inside the
    // transfers: a handler may drop the downloader, which stops them.
    auto live = [self = self_](auto member) {
        return [self, member](auto... args) {
            if (ResourceDownloader* d = *self; d && !d->IsDone()) (d->*member)(args...);
        };
    };
    DownloadObserver observer;
    observer.onBytes = live(&ResourceDownloader::OnBytes);
    observer.onDone = live(&ResourceDownloader::OnDone);
    observer.onError = live(&ResourceDownloader::OnError);
    observer.onGiveUp = live(&ResourceDownloader::OnGiveUp);
    batch_ = service->Start(files_, maxConcurrency_, retries_, std::move(observer));
}

// Falls back to the frame loop when the service has gone, so the work still gets its turn.
void ResourceDownloader::Later(std::function<void(ResourceDownloader&)> work) {
    auto run = [self = self_, work = std::move(work)] {
        if (*self) work(**self);
    };
    if (auto service = service_.lock()) {
        service->PostToMainThread(std::move(run));
    } else {
        FrameLoop::Current().Post(std::move(run));
    }
}

void ResourceDownloader::OnBytes(std::size_t file, std::uint64_t bytes) {
    // Adds only the change since the file's last report: from 300 to 500 bytes adds 200, and a
    // lower figure subtracts.
    partialBytes_ += std::int64_t(bytes) - std::int64_t(fileBytes_[file]);
    fileBytes_[file] = bytes;
    ScheduleProgress();
}

void ResourceDownloader::OnDone(std::size_t file) {
    // Moves the file from the partial sum to the finished one, counting its manifest size whatever
    // was last reported.
    partialBytes_ -= std::int64_t(fileBytes_[file]);
    const std::uint64_t size = files_->entry(file).fileSize;
    fileBytes_[file] = size;
    doneBytes_ += std::int64_t(size);
    ++doneCount_;
    ScheduleProgress();
    if (doneCount_ == int(files_->size())) Later([](ResourceDownloader& d) { d.Finish(true, ""); });
}

void ResourceDownloader::OnError(std::size_t file, std::string error) {
    partialBytes_ -= std::int64_t(fileBytes_[file]);
    // A failed attempt's bytes are taken back, so the next attempt does not count them twice.
    fileBytes_[file] = 0;
    ScheduleProgress();
    Later([name = std::string(files_->entry(file).fileName), error](ResourceDownloader& d) {
        d.downloadErrorCallback.Invoke(d.packageName_, name, error);
    });
}

void ResourceDownloader::OnGiveUp(std::size_t file, std::string error) {
    Later([error = "failed to download " + std::string(files_->entry(file).fileName) + ": " + error](ResourceDownloader& d) {
        d.Finish(false, error);
    });
}

void ResourceDownloader::ScheduleProgress() {
    // Reports arriving before the posted one runs share it; it reads the counters when it runs.
    if (progressPending_) return;
    progressPending_ = true;
    Later([](ResourceDownloader& d) { d.RaiseProgress(); });
}

void ResourceDownloader::RaiseProgress() {
    progressPending_ = false;
    downloadUpdateCallback.Invoke(packageName_, progress(), totalDownloadCount(), totalBytes_, doneCount_,
                                  currentDownloadBytes());
}

void ResourceDownloader::Finish(bool ok, const std::string& error) {
    // Several files may give up before the first posted end runs; the first one decides.
    if (IsDone()) return;
    batch_.reset();  // stops the other transfers after a failure
    if (ok) {
        if (progressPending_) RaiseProgress();  // the last report shows the whole download
        Succeed();
    } else {
        Fail(error);
    }
}

}  // namespace engine::assets
