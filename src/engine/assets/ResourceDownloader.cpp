#include "engine/assets/ResourceDownloader.h"

#include "engine/core/FrameLoop.h"

namespace engine::assets {

ResourceDownloader::ResourceDownloader(std::string packageName, std::vector<DownloadFile> files, int maxConcurrency,
                                       int retries, DownloadService* service)
    : packageName_(std::move(packageName)),
      files_(std::move(files)),
      maxConcurrency_(std::max(1, maxConcurrency)),
      retries_(std::max(0, retries)),
      service_(service),
      fileBytes_(files_.size(), 0),
      self_(std::make_shared<ResourceDownloader*>(this)) {
    for (const auto& f : files_) totalBytes_ += std::int64_t(f.size);
}

ResourceDownloader::~ResourceDownloader() {
    *self_ = nullptr;
    batch_.reset();
}

std::int64_t ResourceDownloader::currentDownloadBytes() const { return doneBytes_ + partialBytes_; }

float ResourceDownloader::progress() const {
    if (files_.empty()) return 1.0f;
    if (totalBytes_ > 0) return float(double(currentDownloadBytes()) / double(totalBytes_));
    return float(doneCount_) / float(files_.size());
}

void ResourceDownloader::BeginDownload() {
    if (status() != OperationStatus::None) return;
    Start();
    if (files_.empty()) {
        Finish(true, "");
        return;
    }
    if (!service_) {
        Finish(false, "package " + packageName_ + " cannot download in its play mode");
        return;
    }
    // The transfers may report after the downloader has finished or is gone.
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
    batch_ = service_->Start(files_, maxConcurrency_, retries_, std::move(observer));
}

void ResourceDownloader::OnBytes(std::size_t file, std::uint64_t bytes) {
    partialBytes_ += std::int64_t(bytes) - std::int64_t(fileBytes_[file]);
    fileBytes_[file] = bytes;
    ScheduleProgress();
}

void ResourceDownloader::OnDone(std::size_t file) {
    partialBytes_ -= std::int64_t(fileBytes_[file]);
    fileBytes_[file] = files_[file].size;
    doneBytes_ += std::int64_t(files_[file].size);
    ++doneCount_;
    ScheduleProgress();
    if (doneCount_ == int(files_.size())) Finish(true, "");
}

void ResourceDownloader::OnError(std::size_t file, std::string error) {
    partialBytes_ -= std::int64_t(fileBytes_[file]);
    fileBytes_[file] = 0;
    downloadErrorCallback.Invoke(packageName_, files_[file].fileName, error);
}

void ResourceDownloader::OnGiveUp(std::size_t file, std::string error) {
    Finish(false, "failed to download " + files_[file].fileName + ": " + error);
}

void ResourceDownloader::ScheduleProgress() {
    if (progressPending_) return;
    progressPending_ = true;
    FrameLoop::Current().Post([self = self_] {
        if (*self) (*self)->RaiseProgress();
    });
}

void ResourceDownloader::RaiseProgress() {
    progressPending_ = false;
    downloadUpdateCallback.Invoke(packageName_, progress(), totalDownloadCount(), totalBytes_, doneCount_,
                                  currentDownloadBytes());
}

void ResourceDownloader::Finish(bool ok, const std::string& error) {
    if (IsDone()) return;
    if (ok) {
        // The last report shows the whole download before the end is announced.
        if (!files_.empty()) RaiseProgress();
        Succeed();
    } else {
        // Stop the other transfers; the batch may be what called us, so it goes later.
        FrameLoop::Current().Post([batch = std::shared_ptr<DownloadBatch>(std::move(batch_))] {});
        Fail(error);
    }
}

}  // namespace engine::assets
