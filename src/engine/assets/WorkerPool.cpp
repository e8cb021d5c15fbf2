/*
 * Runs submitted jobs on at least one thread, all sharing one queue under a mutex; each worker
 * takes the oldest job and runs it outside the lock.
 */
#include "engine/assets/WorkerPool.h"

namespace engine::assets {

WorkerPool::WorkerPool(unsigned threads, OperationSlice& mainThread) : mainThread_(mainThread) {
    for (unsigned i = 0; i < std::max(1u, threads); ++i) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Jobs still waiting are dropped without running, while join below waits for a job that
        // has already begun.
        jobs_.clear();
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void WorkerPool::Submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::Work() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace engine::assets
