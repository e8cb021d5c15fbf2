/*
 * Runs queued jobs on a fixed set of threads. Enqueue adds a job to the deque under the mutex and
 * wakes one thread; each thread loops in Work, taking the front job and running it with the lock
 * released.
 */
#include "engine/core/ThreadPool.h"

#include <algorithm>

#include "engine/core/Log.h"

namespace engine {

ThreadPool::ThreadPool(unsigned threads) {
    for (unsigned i = 0; i < std::max(1u, threads); ++i) threads_.emplace_back([this] { Work(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    // A job that is already running is waited for, so destruction can take as long as that job.
    for (auto& thread : threads_) thread.join();
}

void ThreadPool::Enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

ThreadPool& ThreadPool::Shared() {
    // Never destroyed: jobs may still run while static objects go at exit.
    static ThreadPool* shared = new ThreadPool(std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u));
    return *shared;
}

void ThreadPool::Work() {
    for (;;) {
        // Local to one pass, so what a job captured is freed before the thread waits again.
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

}  // namespace engine
