#pragma once
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "engine/core/Task.h"
#include "engine/core/WaitList.h"

namespace engine {

// The producer side of an awaitable result: completed once, awaited any number of times.
template <class T = void>
class CompletionSource {
    struct Empty {};
    using Stored = std::conditional_t<std::is_void_v<T>, Empty, T>;

    struct State {
        std::optional<Stored> value;
        std::exception_ptr error;
        bool done = false;
        detail::WaitList waiters;
    };

public:
    CompletionSource() : state_(std::make_shared<State>()) {}

    bool IsCompleted() const { return state_->done; }

    template <class... Args>
    bool TrySetResult(Args&&... args) {
        if (state_->done) return false;
        state_->value.emplace(std::forward<Args>(args)...);
        Finish();
        return true;
    }
    bool TrySetException(std::exception_ptr error) {
        if (state_->done) return false;
        state_->error = error;
        Finish();
        return true;
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        detail::WaitNode node;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> waiter) {
            node.waiter = waiter;
            state->waiters.PushBack(node);
        }
        T await_resume() {
            if (state->error) std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>) return *state->value;
        }
    };
    Awaiter operator co_await() const { return Awaiter{state_, {}}; }

    // A task that completes with this source.
    Task<T> GetTask() const { return Await(state_); }

private:
    static Task<T> Await(std::shared_ptr<State> state) {
        // A named awaiter: GCC 12 mishandles an aggregate temporary built from a
        // coroutine parameter inside a co_await expression.
        Awaiter awaiter{state, {}};
        co_return co_await awaiter;
    }

    void Finish() {
        // Keep the state alive while the waiters run: one of them may drop the source.
        auto keep = state_;
        keep->done = true;
        keep->waiters.ResumeAll();
    }

    std::shared_ptr<State> state_;
};

}  // namespace engine
