/*
 * Writes incoming data to a file and can digest the whole file, including what it held before
 * Open. An empty file is digested block by block in Append. For a file with content, DigestPrefix
 * reads it on the worker, following the growing length until it has caught up, then hands the
 * digest to the writer. The two sides meet in DigestJob under its mutex. FinishDigest comes after
 * the last Write and needs a sink that was given a digest kind and opened successfully.
 */
#include "engine/net/FileSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

namespace engine::detail {

// Shared by the writer and the worker. Until the worker has caught up with the file
// (inlineMode false) only the worker touches the digest; after that only the writer.
struct FileSink::DigestJob {
    explicit DigestJob(std::filesystem::path file, DigestKind kind) : path(std::move(file)), digest(kind) {}

    std::mutex mutex;
    std::filesystem::path path;
    Digest digest;
    std::uint64_t fileLength = 0;  // bytes in the file: the prefix and what was written since
    // Bytes fed to the digest, counted from the start of the file; equal to fileLength once caught
    // up.
    std::uint64_t hashed = 0;
    // Changes from false to true at most once and never back.
    bool inlineMode = false;
    bool cancelled = false;
    bool writerFinished = false;
    // Once set, nothing more is digested, and the callback gets this text with an empty digest.
    std::string error;
    DigestDone done;  // set when the writer finished before the worker caught up
};

namespace {

std::string WriteErrorText(const std::filesystem::path& path, int error) {
    if (error == ENOSPC || error == EDQUOT) {
        return "Disk full: cannot write " + path.string() + ": " + std::strerror(error);
    }
    return "Cannot write " + path.string() + ": " + std::strerror(error);
}

}  // namespace

FileSink::FileSink(std::filesystem::path path, FileStart start, std::optional<DigestKind> digest,
                   std::optional<std::uint64_t> maxSize, ThreadPool& worker)
    : path_(std::move(path)), start_(start), digestKind_(digest), maxSize_(maxSize), worker_(worker) {}

FileSink::~FileSink() {
    Close();
    if (job_) {
        // A digest that was asked to finish runs to its end; any other stops.
        std::lock_guard lock(job_->mutex);
        // The worker looks at this between passes, so it may finish its current pass first. It
        // holds its own reference to the job, which therefore outlives the sink.
        job_->cancelled = !job_->writerFinished;
    }
}

bool FileSink::Open(std::string& error) {
    fd_ = TryOpenFile(path_, O_WRONLY | O_CREAT | O_APPEND | (start_ == FileStart::Replace ? O_TRUNC : 0));
    if (!fd_) {
        error = "Cannot open " + path_.string() + " for writing: " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) {
        error = "Cannot read the size of " + path_.string() + ": " + std::strerror(errno);
        return false;
    }
    // Starts at the existing size, so maxSize_ limits the whole file and not just what this sink
    // adds.
    length_ = std::uint64_t(info.st_size);
    if (!digestKind_) return true;
    job_ = std::make_shared<DigestJob>(path_, *digestKind_);
    job_->fileLength = length_;
    job_->inlineMode = job_->fileLength == 0;
    if (!job_->inlineMode) worker_.Enqueue([job = job_] { DigestPrefix(job); });
    return true;
}

bool FileSink::Write(const char* data, std::size_t size, std::string& error) {
    // The min keeps the unsigned subtraction from wrapping: with a limit of 100 and a length of
    // 120, room is 0. With a length of 90 and 25 bytes to write, room is 10; those 10 are written
    // before the call fails.
    const std::uint64_t room = maxSize_ ? *maxSize_ - std::min(length_, *maxSize_) : size;
    if (size > room) {
        if (!Append(data, std::size_t(room), error)) return false;
        error = "Response too large: " + path_.string() + " would grow past its expected " +
                std::to_string(*maxSize_) + " bytes";
        return false;
    }
    return Append(data, size, error);
}

bool FileSink::Append(const char* data, std::size_t size, std::string& error) {
    // One write may take only part of the data, so the loop goes on from where it stopped.
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd_.get(), data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = WriteErrorText(path_, errno);
            return false;
        }
        done += std::size_t(n);
    }
    length_ += size;
    if (job_) {
        std::lock_guard lock(job_->mutex);
        // Raised only after the bytes are in the file, so the worker never aims past what was
        // written.
        job_->fileLength += size;
        if (job_->inlineMode && job_->error.empty()) {
            job_->digest.Update(std::span(reinterpret_cast<const std::uint8_t*>(data), size));
            job_->hashed += size;
        }
    }
    return true;
}

void FileSink::Close() { fd_.reset(); }

void FileSink::FinishDigest(DigestDone done) {
    // Both sides check the other's progress under this mutex, so exactly one of them delivers the
    // result, whichever comes second.
    std::unique_lock lock(job_->mutex);
    job_->writerFinished = true;
    if (!job_->inlineMode) {
        job_->done = std::move(done);  // the worker calls it when it has caught up
        return;
    }
    std::string hex = job_->error.empty() ? job_->digest.FinishHex() : std::string();
    std::string error = job_->error;
    // The callback runs without the lock, here on the caller's thread; in the other case it runs
    // on the worker's.
    lock.unlock();
    done(std::move(hex), std::move(error));
}

void FileSink::DigestPrefix(const std::shared_ptr<DigestJob>& job) {
    const UniqueFd file = TryOpenFile(job->path, O_RDONLY);
    const int fd = file.get();
    std::string error;
    if (!file) error = "Cannot open " + job->path.string() + " to digest it: " + std::strerror(errno);
    std::vector<std::uint8_t> block(1 << 20);
    for (;;) {
        std::unique_lock lock(job->mutex);
        if (job->cancelled) break;
        // Append changes the length under the same lock, so no block can slip in between this test
        // and the handover, to be missed or digested twice.
        if (!error.empty() || job->hashed == job->fileLength) {
            // Caught up (or failed): from now on the writer digests its own blocks.
            job->error = error;
            // Set after a failure too, so that a later FinishDigest reports the error itself
            // instead of waiting for a worker that has left.
            job->inlineMode = true;
            if (job->writerFinished) {
                std::string hex = error.empty() ? job->digest.FinishHex() : std::string();
                DigestDone done = std::move(job->done);
                lock.unlock();
                if (done) done(std::move(hex), std::move(error));
            }
            break;
        }
        // The length is copied and the lock released, so the writer isn't held up by disk reads.
        // If the file has 5 MiB and grows by 1 MiB meanwhile, this pass stops at 5 MiB and the
        // next one reads the rest.
        const std::uint64_t target = job->fileLength;
        std::uint64_t offset = job->hashed;
        lock.unlock();
        while (offset < target) {
            const std::size_t want = std::size_t(std::min<std::uint64_t>(block.size(), target - offset));
            const ssize_t n = ::pread(fd, block.data(), want, off_t(offset));
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                error = "Cannot read " + job->path.string() + " to digest it: " +
                        (n < 0 ? std::strerror(errno) : "the file is shorter than written");
                break;
            }
            // Needs no lock, because the writer keeps off the digest while inlineMode is false.
            job->digest.Update(std::span(block.data(), std::size_t(n)));
            offset += std::uint64_t(n);
        }
        lock.lock();
        job->hashed = offset;
    }
}

}  // namespace engine::detail
