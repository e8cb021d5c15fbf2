/*
 * Runs queued jobs one after another on a single thread. Enqueue and Run share the queue under the
 * mutex, and a job runs with the lock released, so it may enqueue more.
 */
#include "engine/net/BackgroundWorker.h"

#include "engine/core/Log.h"

namespace engine::detail {

// Run starts at once and uses the other members, so thread_ must stay declared last.
BackgroundWorker::BackgroundWorker() : thread_([this] { Run(); }) {}

BackgroundWorker::~BackgroundWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_one();
    thread_.join();
}

void BackgroundWorker::Enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void BackgroundWorker::Run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        UnhandledExceptions::Guard(job);
    }
}

}  // namespace engine::detail
