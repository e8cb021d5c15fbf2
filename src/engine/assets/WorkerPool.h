#pragma once
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "engine/assets/OperationSlice.h"
#include "engine/core/Task.h"
#include "engine/core/WaitList.h"

namespace engine::assets {

// Threads for the package manager's file work (reads, digests, writes, renames, decoding),
// so none of it runs on the main thread. Run answers a task that completes on the main
// thread, through the manager's slice. A job owns what it works on: it never refers to
// a coroutine frame, which may be destroyed while the job runs.
class WorkerPool {
public:
    WorkerPool(unsigned threads, OperationSlice& mainThread);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    template <class Fn>
    Task<std::invoke_result_t<Fn>> Run(Fn job) {
        using R = std::invoke_result_t<Fn>;
        auto state = std::make_shared<JobState<R>>();
        Submit([state, job = std::move(job), slice = &mainThread_]() mutable {
            try {
                state->value.emplace(job());
            } catch (...) {
                state->error = std::current_exception();
            }
            slice->Post([state] {
                state->done = true;
                state->waiters.ResumeAll();
            });
        });
        JobAwaiter<R> awaiter{state, {}};
        co_return co_await awaiter;
    }

private:
    template <class R>
    struct JobState {
        std::optional<R> value;
        std::exception_ptr error;
        bool done = false;
        detail::WaitList waiters;
    };
    template <class R>
    struct JobAwaiter {
        std::shared_ptr<JobState<R>> state;
        detail::WaitNode node;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> waiter) {
            node.waiter = waiter;
            state->waiters.PushBack(node);
        }
        R await_resume() {
            if (state->error) std::rethrow_exception(state->error);
            return std::move(*state->value);
        }
    };

    void Submit(std::function<void()> job);
    void Work();

    OperationSlice& mainThread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace engine::assets
