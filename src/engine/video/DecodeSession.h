#pragma once
#include <cstddef>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/video/VideoDecoder.h"

namespace engine::detail {

// One prepared playback, shared by its player (main thread) and the decoding jobs
// (worker threads). The player takes pictures from the front of the queue; a job opens
// the decoder and fills the queue up to its limit, then ends; the player asks for the
// next job when it has taken pictures. At most one job runs per session, so the decoder
// is used by one thread at a time. A player that goes cancels the session; a job still
// running finishes on the session it shares, never on the player.
class DecodeSession : public std::enable_shared_from_this<DecodeSession> {
public:
    DecodeSession(std::string address, std::size_t framesAhead);

    const std::string& address() const { return address_; }

    // Main thread: what the jobs found so far.
    struct Progress {
        std::optional<VideoInfo> info;
        std::optional<std::string> error;
    };
    Progress progress();
    // Main thread: takes the picture (or end marker) at the front when wanted(front) holds.
    std::optional<DecodedFrame> TakeFrontIf(const auto& wanted) {
        std::lock_guard lock(mutex_);
        if (frames_.empty() || !wanted(frames_.front())) return std::nullopt;
        DecodedFrame front = std::move(frames_.front());
        frames_.pop_front();
        return front;
    }
    // Main thread: starts a job unless one runs or the queue is full or done.
    void RequestFrames(bool looping);
    // Main thread: waits until no job runs (10 s at most). On the manual clock the player
    // waits for the pictures it needs, so that a stepped frame always has them.
    void AwaitJob();
    // Main thread: no more pictures are wanted; a running job stops soon.
    void Cancel();
    // Main thread: pictures decoded and not yet taken.
    std::size_t queued();
    // Main thread: a session that failed before a job ran.
    void Fail(std::string error);

private:
    void Decode();

    const std::string address_;
    const std::size_t framesAhead_;
    std::mutex mutex_;
    std::condition_variable jobEnded_;
    // Under mutex_:
    std::deque<DecodedFrame> frames_;
    std::optional<VideoInfo> info_;
    std::optional<std::string> error_;
    bool jobRunning_ = false;
    bool finished_ = false;
    bool looping_ = false;
    // Set by the player, read by the job and by FFmpeg's waits inside it.
    std::atomic<bool> cancelled_ = false;
    // The job's own: only the one running job touches it.
    std::unique_ptr<VideoDecoder> decoder_;
};

}  // namespace engine::detail
