#pragma once
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "engine/core/FrameLoop.h"
#include "engine/core/Task.h"
#include "engine/core/ThreadPool.h"

namespace engine {

namespace detail {

// The outcome of one worker job. The worker fills it; the main thread reads it after the
// hand-over, so no field is shared between threads at the same time.
template <class R>
struct WorkerJob {
    using Stored = std::conditional_t<std::is_void_v<R>, bool, R>;
    std::optional<Stored> value;
    std::exception_ptr error;
    bool done = false;                // main thread
    std::coroutine_handle<> waiter;  // main thread

    // Forgets its frame when destroyed, so a destroyed frame is never resumed.
    struct Awaiter {
        std::shared_ptr<WorkerJob> job;
        ~Awaiter() { job->waiter = {}; }
        bool await_ready() const noexcept { return job->done; }
        void await_suspend(std::coroutine_handle<> frame) { job->waiter = frame; }
        void await_resume() const noexcept {}
    };
};

}  // namespace detail

// Runs job() on the shared worker threads and answers its result on the main thread: the
// task resumes in the frame loop's update step after the job has ended. An exception of
// the job is raised by the task. A task destroyed (cancelled) while the job runs never
// resumes; the job still runs to its end, and its result is dropped on whichever thread
// lets go of it last. The job must own what it works on: it may outlive the awaiting
// frame and even the frame loop. Call on the main thread, with a frame loop running.
template <class Fn>
Task<std::invoke_result_t<Fn>> RunOnWorker(Fn job) {
    using R = std::invoke_result_t<Fn>;
    auto state = std::make_shared<detail::WorkerJob<R>>();
    ThreadPool::Shared().Enqueue([state, job = std::move(job), poster = FrameLoop::Current().poster()]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                job();
                state->value.emplace(true);
            } else {
                state->value.emplace(job());
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        poster.Post([state] {
            state->done = true;
            if (auto waiter = std::exchange(state->waiter, {})) waiter.resume();
        });
    });
    // Named: GCC 12 mishandles an aggregate temporary inside a co_await expression.
    typename detail::WorkerJob<R>::Awaiter awaiter{state};
    co_await awaiter;
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*state->value);
}

}  // namespace engine
