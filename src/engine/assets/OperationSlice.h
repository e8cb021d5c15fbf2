#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace engine::assets {

// The package manager's main-thread work: continuations handed in from any thread, run
// once a frame until the frame's time slice is used up; what is left waits for the
// next frame. At least one item runs per frame, so work always moves on.
//
// Work that a running worker job will hand in is expected: while such jobs run and the
// frame has time to spare before the next one is due, the slice waits for their work
// (within its time slice) instead of leaving it to the next frame, so a chain of short
// file jobs does not cost a frame for each link.
class OperationSlice {
public:
    using Clock = std::chrono::steady_clock;

    void SetTimeSlice(std::chrono::microseconds slice) { slice_ = slice; }
    std::chrono::microseconds timeSlice() const { return slice_; }

    // Callable from any thread.
    void Post(std::function<void()> work);
    // A job that will hand its continuation in through PostFromJob has started; and
    // that continuation. Callable from any thread.
    void JobStarted();
    void PostFromJob(std::function<void()> work);
    // Main thread, once a frame. With idleUntil (when the next frame is due), waits for
    // the work of running jobs until then, within the slice. Answers the time it spent
    // waiting.
    Clock::duration RunSlice(std::optional<Clock::time_point> idleUntil = std::nullopt);
    // Drops what has not run (the manager is shutting down).
    void Clear();

private:
    std::chrono::microseconds slice_ = std::chrono::milliseconds(20);
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> queue_;
    int runningJobs_ = 0;  // started, their continuation not handed in yet
};

}  // namespace engine::assets
