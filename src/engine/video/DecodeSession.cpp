/*
 * Fills a bounded queue of decoded pictures on worker threads for a player on the main thread.
 * RequestFrames starts a job, Decode opens the decoder once and adds pictures until the queue is
 * full, the video ends or the session is cancelled, and the flags under mutex_ tell both sides
 * where things stand. An error or a finished video is final: no further job starts.
 */
#include "engine/video/DecodeSession.h"

#include <chrono>

#include "engine/video/VideoWorker.h"

namespace engine::detail {

DecodeSession::DecodeSession(std::string address, std::size_t framesAhead)
    : address_(std::move(address)), framesAhead_(framesAhead) {}

DecodeSession::Progress DecodeSession::progress() {
    std::lock_guard lock(mutex_);
    return {info_, error_};
}

void DecodeSession::RequestFrames(bool looping) {
    std::lock_guard lock(mutex_);
    looping_ = looping;
    if (jobRunning_ || finished_ || cancelled_ || error_ || frames_.size() >= framesAhead_) return;
    jobRunning_ = true;
    // The job's shared pointer keeps the session alive, so a session must be owned by a
    // shared_ptr. The lock is still held here and Decode takes it too, so the job has to run on
    // another thread.
    RunVideoJob([self = shared_from_this()] { self->Decode(); });
}

void DecodeSession::AwaitJob() {
    // A source that never answers must not hang the stepped frame for good.
    constexpr auto kLongestWait = std::chrono::seconds(10);
    std::unique_lock lock(mutex_);
    jobEnded_.wait_for(lock, kLongestWait, [&] { return !jobRunning_; });
}

void DecodeSession::Cancel() { cancelled_ = true; }

std::size_t DecodeSession::queued() {
    std::lock_guard lock(mutex_);
    return frames_.size();
}

void DecodeSession::Fail(std::string error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
}

void DecodeSession::Decode() {
    try {
        // Opening happens outside the lock, so a slow source does not block the main thread in
        // progress(). If cancelled first, decoder_ stays null, and the loop below leaves before
        // using it.
        if (!decoder_ && !cancelled_) {
            auto decoder = std::make_unique<VideoDecoder>(address_, cancelled_);
            std::lock_guard lock(mutex_);
            info_ = decoder->info();
            decoder_ = std::move(decoder);
        }
        for (;;) {
            bool looping;
            {
                std::lock_guard lock(mutex_);
                if (cancelled_ || frames_.size() >= framesAhead_) break;
                looping = looping_;
            }
            DecodedFrame frame = decoder_->Next();
            const bool end = frame.end;
            // When looping, the end marker is queued and the first picture follows it in the same
            // queue.
            if (end && looping) decoder_->Rewind();
            std::lock_guard lock(mutex_);
            frames_.push_back(std::move(frame));
            if (end && !looping) {
                finished_ = true;
                break;
            }
        }
    } catch (const std::exception& e) {
        std::lock_guard lock(mutex_);
        error_ = e.what();
    }
    // Reached after a failure as well; otherwise AwaitJob would wait its full time and no later
    // job could start.
    std::lock_guard lock(mutex_);
    jobRunning_ = false;
    jobEnded_.notify_all();
}

}  // namespace engine::detail
