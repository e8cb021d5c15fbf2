#pragma once
// Tasks and the rules for coroutines on this engine (README, "Coroutines and threads").
//
//   Task<int> Load() { auto op = request->SendWebRequest(); co_await op; co_return 1; }
//
// - A Task starts at once and belongs to its holder: destroying it cancels the operation
//   and every task it awaits (their frames are destroyed, never resumed). Never drop a
//   running task: co_await it, keep it, or start it as a routine on a RoutineHost (a
//   Component, FrameLoop::Current().routines()) so it stops with that host; an
//   OwnedRoutine stops it when the handle goes. Forget() only for work that owns all it
//   touches.
// - Hold weak handles (engine::Ref<T>, std::weak_ptr), not raw pointers, across a
//   co_await, and check them after it.
// - Name an awaiter or task in a local before co_await where GCC 12 needs it (an aggregate
//   temporary built inside the co_await expression; see CompletionSource.h).
// - One coroutine awaits a task at a time; a second co_await meanwhile throws.
// - Continuations run on the main thread. Work for other threads goes through
//   RunOnWorker (RunOnWorker.h); log message hooks run on the main thread, threaded log
//   hooks and unhandled-exception handlers on the thread that logged or raised.
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace engine {

template <class T = void>
class Task;
class RoutineHost;

// Failures of tasks that nobody awaited go to one handler; by default it writes them to
// the log as exceptions. Setting an empty handler restores the default.
using UnobservedFailureHandler = std::function<void(std::exception_ptr)>;
void SetUnobservedFailureHandler(UnobservedFailureHandler handler);
void ReportUnobservedFailure(std::exception_ptr error);

// Raised when the result of a task is read before it has completed.
class TaskNotCompleted : public std::logic_error {
public:
    TaskNotCompleted() : std::logic_error("task has not completed") {}
};

namespace detail {

class TaskAwaiterBase;

// Frames of forgotten tasks that still run. They destroy themselves when they complete;
// whatever is left when the frame loop ends is destroyed.
void RegisterDetached(std::coroutine_handle<> frame, void* promise);
void UnregisterDetached(void* promise);
void DestroyDetachedFrames();

// The awaiter of an awaitable: its operator co_await when it has one, else itself.
template <class A>
decltype(auto) AwaiterOf(A&& awaitable) {
    if constexpr (requires { std::forward<A>(awaitable).operator co_await(); }) {
        return std::forward<A>(awaitable).operator co_await();
    } else {
        return static_cast<A&>(awaitable);  // lives until the co_await expression ends
    }
}

// The promise side of a task frame. Besides the result it knows whether the frame is
// running (on the stack) or suspended, and which task frame it awaits and is awaited
// by, so that a frame is only ever destroyed while it and the chain below it are
// suspended: a task cancelled while its chain runs is destroyed at the chain's next
// suspension or at its end.
class TaskPromiseBase {
public:
    TaskPromiseBase() = default;
    TaskPromiseBase(const TaskPromiseBase&) = delete;
    ~TaskPromiseBase();

    // Tasks start eagerly: they run synchronously to their first suspension.
    std::suspend_never initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> frame) noexcept {
            return frame.promise().OnFinished(frame);
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error_ = std::current_exception(); }

    // Every co_await in a task passes through here, to track the frame's suspensions.
    template <class A>
    auto await_transform(A&& awaitable) {
        using Inner = decltype(AwaiterOf(std::forward<A>(awaitable)));
        return Suspension<Inner>{AwaiterOf(std::forward<A>(awaitable)), this};
    }

    bool done() const { return done_; }
    bool faulted() const { return done_ && error_ != nullptr; }
    std::exception_ptr TakeError() {
        observed_ = true;
        return error_;
    }
    void RethrowIfFailed() {
        observed_ = true;
        if (error_) std::rethrow_exception(error_);
    }
    // The Task object lets go of the frame: a finished frame is destroyed (reporting a
    // failure nobody read), a running one is cancelled.
    void Release(std::coroutine_handle<> frame);
    // Forget(): the frame runs on by itself.
    void Detach(std::coroutine_handle<> frame);

private:
    friend class TaskAwaiterBase;

    template <class Inner>
    struct Suspension {
        Inner inner;  // a reference when the operand is an awaiter itself
        TaskPromiseBase* promise;

        bool await_ready() { return inner.await_ready(); }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> frame) {
            promise->running_ = false;
            if (promise->DestroyIfCancelled()) return std::noop_coroutine();
            try {
                using R = decltype(inner.await_suspend(frame));
                if constexpr (std::is_void_v<R>) {
                    inner.await_suspend(frame);
                    return std::noop_coroutine();
                } else if constexpr (std::is_same_v<R, bool>) {
                    if (inner.await_suspend(frame)) return std::noop_coroutine();
                    promise->running_ = true;
                    return frame;
                } else {
                    return inner.await_suspend(frame);
                }
            } catch (...) {
                promise->running_ = true;
                throw;
            }
        }
        decltype(auto) await_resume() {
            promise->running_ = true;
            return inner.await_resume();
        }
    };

    std::coroutine_handle<> OnFinished(std::coroutine_handle<> frame) noexcept;
    bool ChainRunning() const;
    // When this frame or one above it was cancelled while running, destroys the topmost
    // cancelled frame (and with it everything below) and answers true.
    bool DestroyIfCancelled() noexcept;

    std::coroutine_handle<> frame_;
    bool done_ = false;
    bool running_ = true;
    bool cancelled_ = false;
    bool detached_ = false;
    bool observed_ = false;
    std::exception_ptr error_;
    TaskAwaiterBase* awaiter_ = nullptr;  // the coroutine waiting for this one
    TaskPromiseBase* parent_ = nullptr;   // its promise, when it is a task
    TaskPromiseBase* child_ = nullptr;    // the task this frame waits for

    template <class T>
    friend class TaskPromise;
};

// The coroutine awaiting a task. Promise and awaiter know each other, so whichever of
// the two frames is destroyed first unhooks itself from the other.
class TaskAwaiterBase {
public:
    explicit TaskAwaiterBase(TaskPromiseBase* promise) : promise_(promise) {}
    TaskAwaiterBase(TaskAwaiterBase&& other) noexcept : promise_(std::exchange(other.promise_, nullptr)) {}
    ~TaskAwaiterBase() { Unhook(); }
    bool await_ready() const noexcept { return promise_ == nullptr || promise_->done_; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> continuation) {
        if (promise_->awaiter_) {
            throw std::logic_error("task awaited twice: another coroutine is already waiting for it");
        }
        continuation_ = continuation;
        promise_->awaiter_ = this;
        if constexpr (std::is_base_of_v<TaskPromiseBase, P>) {
            parent_ = &continuation.promise();
            parent_->child_ = promise_;
            promise_->parent_ = parent_;
        }
    }

protected:
    friend class TaskPromiseBase;
    void Unhook() noexcept {
        if (parent_ && parent_->child_ == promise_) parent_->child_ = nullptr;
        if (promise_) {
            if (promise_->awaiter_ == this) promise_->awaiter_ = nullptr;
            if (parent_ && promise_->parent_ == parent_) promise_->parent_ = nullptr;
        }
        parent_ = nullptr;
    }

    TaskPromiseBase* promise_;
    TaskPromiseBase* parent_ = nullptr;
    std::coroutine_handle<> continuation_;
};

template <class T>
class TaskPromise : public TaskPromiseBase {
public:
    Task<T> get_return_object() noexcept;
    template <class U>
    void return_value(U&& value) {
        value_.emplace(std::forward<U>(value));
    }
    T& Value() {
        RethrowIfFailed();
        if (!value_) throw TaskNotCompleted();
        return *value_;
    }

private:
    std::optional<T> value_;
};

template <>
class TaskPromise<void> : public TaskPromiseBase {
public:
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void Value() {
        if (!done()) throw TaskNotCompleted();
        RethrowIfFailed();
    }
};

}  // namespace detail

// An awaitable operation that answers a T or fails. It starts eagerly and belongs to its
// Task object: destroying the Task while the operation runs cancels it (its frame, and
// every task frame it awaits, is destroyed and never resumed). A task awaited inside a
// coroutine therefore belongs to that coroutine's frame. Forget() is the one way to let
// an operation run on by itself; a failure nobody observes is reported to the
// unobserved-failure handler exactly once. One coroutine at a time may await a task.
template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using value_type = T;

    Task() = default;
    Task(Task&& other) noexcept : frame_(std::exchange(other.frame_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            Reset();
            frame_ = std::exchange(other.frame_, {});
        }
        return *this;
    }
    // Cancels the operation when it still runs.
    ~Task() { Reset(); }

    bool Valid() const { return bool(frame_); }
    bool IsCompleted() const { return frame_ && frame_.promise().done(); }
    bool IsFaulted() const { return frame_ && frame_.promise().faulted(); }

    // The result; rethrows the failure. Throws TaskNotCompleted while it runs.
    decltype(auto) Result() {
        if (!frame_) throw std::logic_error("empty task");
        return frame_.promise().Value();
    }
    // The failure, if any; reading it counts as observing it.
    std::exception_ptr Error() { return frame_ ? frame_.promise().TakeError() : nullptr; }

    // Cancels the operation when it still runs; the Task is empty afterwards.
    void Cancel() { Reset(); }

    // Lets the operation run on by itself; its failure goes to the unobserved-failure
    // handler. Only for work that touches nothing but what it owns: it is destroyed, not
    // resumed, when the frame loop ends.
    void Forget() && {
        if (auto frame = std::exchange(frame_, {})) frame.promise().Detach(frame);
    }

    struct Awaiter : detail::TaskAwaiterBase {
        using TaskAwaiterBase::TaskAwaiterBase;
        decltype(auto) await_resume() {
            if (!promise_) throw std::logic_error("awaited task was destroyed");
            auto& promise = static_cast<promise_type&>(*promise_);
            Unhook();
            if constexpr (std::is_void_v<T>) {
                promise.Value();
            } else {
                return std::move(promise.Value());
            }
        }
    };
    Awaiter operator co_await() const& noexcept { return Awaiter(frame_ ? &frame_.promise() : nullptr); }
    Awaiter operator co_await() const&& noexcept { return Awaiter(frame_ ? &frame_.promise() : nullptr); }

private:
    friend promise_type;
    explicit Task(std::coroutine_handle<promise_type> frame) : frame_(frame) {}

    void Reset() {
        if (auto frame = std::exchange(frame_, {})) frame.promise().Release(frame);
    }

    std::coroutine_handle<promise_type> frame_;
};

namespace detail {
template <class T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
    auto frame = std::coroutine_handle<TaskPromise<T>>::from_promise(*this);
    frame_ = frame;
    return Task<T>(frame);
}
inline Task<void> TaskPromise<void>::get_return_object() noexcept {
    auto frame = std::coroutine_handle<TaskPromise<void>>::from_promise(*this);
    frame_ = frame;
    return Task<void>(frame);
}
}  // namespace detail

}  // namespace engine
