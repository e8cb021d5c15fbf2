#pragma once
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

namespace engine::assets {

// The package manager's main-thread work: continuations handed in from any thread, run
// once a frame until the frame's time slice is used up; what is left waits for the
// next frame. At least one item runs per frame, so work always moves on.
class OperationSlice {
public:
    void SetTimeSlice(std::chrono::microseconds slice) { slice_ = slice; }
    std::chrono::microseconds timeSlice() const { return slice_; }

    // Callable from any thread.
    void Post(std::function<void()> work);
    // Main thread, once a frame.
    void RunSlice();
    // Drops what has not run (the manager is shutting down).
    void Clear();

private:
    std::chrono::microseconds slice_ = std::chrono::milliseconds(20);
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace engine::assets
