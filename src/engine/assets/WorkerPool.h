#pragma once
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include "engine/assets/DoneSignal.h"
#include "engine/assets/OperationSlice.h"
#include "engine/core/Task.h"
#include "engine/core/ThreadPool.h"

namespace engine::assets {

// Threads for the package manager's file work (reads, digests, writes, renames, decoding),
// so none of it runs on the main thread. Run answers a task that completes on the main
// thread, through the manager's slice. A job owns what it works on: it never refers to
// a coroutine frame, which may be destroyed while the job runs.
class WorkerPool {
public:
    WorkerPool(unsigned threads, OperationSlice& mainThread) : mainThread_(mainThread), threads_(threads) {}
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // heldUntilEnded is let go on the main thread once the job has ended, even when the
    // task was destroyed before: a claim on what the job works on lasts as long as the job.
    template <class Fn>
    Task<std::invoke_result_t<Fn>> Run(Fn job, std::shared_ptr<void> heldUntilEnded = nullptr) {
        using R = std::invoke_result_t<Fn>;
        auto state = std::make_shared<JobState<R>>();
        mainThread_.JobStarted();
        threads_.Enqueue([state, job = std::move(job), held = std::move(heldUntilEnded), slice = &mainThread_]() mutable {
            try {
                state->value.emplace(job());
            } catch (...) {
                state->error = std::current_exception();
            }
            slice->PostFromJob([state, held = std::move(held)] { state->Set(); });
        });
        SignalAwaiter awaiter(state, *state);
        co_await awaiter;
        if (state->error) std::rethrow_exception(state->error);
        co_return std::move(*state->value);
    }

    // Drops this reference on a worker: when it is the last one of something large (a
    // manifest, the cache's index), giving its memory back to the system costs about 2 us
    // a page here, far too much for a frame.
    template <class T>
    void Release(std::shared_ptr<T> object) {
        if (object) threads_.Enqueue([object = std::move(object)]() mutable { object.reset(); });
    }

private:
    template <class R>
    struct JobState : DoneSignal {
        std::optional<R> value;
        std::exception_ptr error;
    };

    OperationSlice& mainThread_;
    ThreadPool threads_;
};

}  // namespace engine::assets
