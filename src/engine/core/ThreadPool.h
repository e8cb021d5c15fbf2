#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

// Threads that run jobs off the main thread, taken in the order they were given (with
// one thread, they also finish in that order). A job that throws reaches the unhandled-
// exception hook. Jobs still queued when the pool is destroyed are dropped, never run.
class ThreadPool {
public:
    explicit ThreadPool(unsigned threads = 1);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void Enqueue(std::function<void()> job);

    // The process's shared workers, for jobs of any part of the engine (RunOnWorker).
    // Made on first use; they live until the process ends.
    static ThreadPool& Shared();

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace engine
