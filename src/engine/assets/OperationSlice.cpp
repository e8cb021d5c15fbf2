/*
 * A queue under one mutex carries work from other threads to the thread that calls RunSlice.
 * JobStarted raises a count that PostFromJob lowers, and RunSlice sleeps on an empty queue while
 * that count is above zero and time remains. Work runs with the mutex released, so it can post
 * more.
 */
#include "engine/assets/OperationSlice.h"

#include <algorithm>

#include "engine/core/Log.h"

namespace engine::assets {

void OperationSlice::Post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    arrived_.notify_one();
}

void OperationSlice::JobStarted() {
    std::lock_guard lock(mutex_);
    ++runningJobs_;
}

void OperationSlice::PostFromJob(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        // Count and queue change under one lock, so a waiting slice never sees the last job gone
        // with its work not yet queued.
        --runningJobs_;
        queue_.push_back(std::move(work));
    }
    arrived_.notify_one();
}

OperationSlice::Clock::duration OperationSlice::RunSlice(std::optional<Clock::time_point> idleUntil) {
    const auto start = Clock::now();
    const auto deadline = start + slice_;
    // Without idleUntil the limit is the start itself, so the slice does not wait.
    const auto waitUntil = idleUntil ? std::min(deadline, *idleUntil) : start;
    Clock::duration waited{};
    bool first = true;
    while (true) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            if (queue_.empty() && runningJobs_ > 0 && Clock::now() < waitUntil) {
                const auto from = Clock::now();
                arrived_.wait_until(lock, waitUntil, [this] { return !queue_.empty() || runningJobs_ == 0; });
                waited += Clock::now() - from;
            }
            if (queue_.empty()) return waited;
            // With a 20 ms slice, a first item of 30 ms runs whole and the second stays queued.
            if (!first && Clock::now() >= deadline) return waited;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        first = false;
        UnhandledExceptions::Guard(work);
    }
}

void OperationSlice::Clear() {
    // Declared before the lock, so the dropped items are destroyed after the mutex is released.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
}

}  // namespace engine::assets
