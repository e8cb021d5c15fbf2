#pragma once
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

// Frames of tasks whose Task object is gone while they still run. They destroy
// themselves when they complete; whatever is left when the frame loop ends is destroyed.
void RegisterDetached(std::coroutine_handle<> frame, void* promise);
void UnregisterDetached(void* promise);
void DestroyDetachedFrames();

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

    bool done() const { return done_; }
    bool faulted() const { return done_ && error_ != nullptr; }
    std::exception_ptr TakeError() {
        observed_ = true;
        return error_;
    }
    void MarkObserved() { observed_ = true; }
    void RethrowIfFailed() {
        observed_ = true;
        if (error_) std::rethrow_exception(error_);
    }
    // Called when the Task object lets go of the frame.
    void Release(std::coroutine_handle<> frame);

private:
    friend class TaskAwaiterBase;
    std::coroutine_handle<> OnFinished(std::coroutine_handle<> frame) noexcept;

    bool done_ = false;
    bool detached_ = false;
    bool observed_ = false;
    std::exception_ptr error_;
    TaskAwaiterBase* awaiter_ = nullptr;
};

// The coroutine awaiting a task. Promise and awaiter know each other, so whichever of
// the two frames is destroyed first unhooks itself from the other.
class TaskAwaiterBase {
public:
    explicit TaskAwaiterBase(TaskPromiseBase* promise) : promise_(promise) {}
    TaskAwaiterBase(const TaskAwaiterBase&) = delete;
    ~TaskAwaiterBase() {
        if (promise_ && promise_->awaiter_ == this) promise_->awaiter_ = nullptr;
    }
    bool await_ready() const noexcept { return promise_ == nullptr || promise_->done_; }
    void await_suspend(std::coroutine_handle<> continuation) noexcept {
        continuation_ = continuation;
        promise_->awaiter_ = this;
    }

protected:
    friend class TaskPromiseBase;
    TaskPromiseBase* promise_;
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

// An awaitable operation that answers a T or fails. It starts eagerly. Dropping the Task
// does not stop the operation: it runs on, and a failure nobody observes is reported to
// the unobserved-failure handler exactly once.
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

    // Lets the task run on its own; its failure goes to the unobserved-failure handler.
    void Forget() && { Reset(); }

    struct Awaiter : detail::TaskAwaiterBase {
        using TaskAwaiterBase::TaskAwaiterBase;
        decltype(auto) await_resume() {
            if (!promise_) throw std::logic_error("awaited task was destroyed");
            auto& promise = static_cast<promise_type&>(*promise_);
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
    friend class RoutineHost;
    explicit Task(std::coroutine_handle<promise_type> frame) : frame_(frame) {}

    void Reset() {
        if (auto frame = std::exchange(frame_, {})) frame.promise().Release(frame);
    }
    // Destroys the frame wherever it is suspended, without completing it.
    void DestroyFrame() {
        if (auto frame = std::exchange(frame_, {})) {
            frame.promise().MarkObserved();
            frame.destroy();
        }
    }

    std::coroutine_handle<promise_type> frame_;
};

namespace detail {
template <class T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}
}  // namespace detail

}  // namespace engine
