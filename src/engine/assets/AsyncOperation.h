#pragma once
#include <coroutine>
#include <memory>
#include <string>

#include "engine/core/WaitList.h"

namespace engine::assets {

enum class OperationStatus { None, Processing, Succeeded, Failed };

// An operation of the package manager. It reports succeeded or failed with an error
// text; awaiting it (co_await *operation) ends once it is done and never throws: the
// caller reads status() and error().
class AsyncOperation {
public:
    AsyncOperation() = default;
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;
    virtual ~AsyncOperation() = default;

    OperationStatus status() const { return status_; }
    const std::string& error() const { return error_; }
    bool IsDone() const { return status_ == OperationStatus::Succeeded || status_ == OperationStatus::Failed; }
    bool succeeded() const { return status_ == OperationStatus::Succeeded; }
    // 0..1; operations without steps jump from 0 to 1.
    virtual float progress() const { return IsDone() ? 1.0f : 0.0f; }

    struct Awaiter {
        AsyncOperation* operation;
        detail::WaitNode node;
        bool await_ready() const noexcept { return operation->IsDone(); }
        void await_suspend(std::coroutine_handle<> waiter) {
            node.waiter = waiter;
            operation->waiters_.PushBack(node);
        }
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() { return Awaiter{this, {}}; }

    // Done in the same call: the awaiters resume before these return.
    void Start() { status_ = OperationStatus::Processing; }
    void Succeed();
    void Fail(std::string error);

private:
    void Finish(OperationStatus status);

    OperationStatus status_ = OperationStatus::None;
    std::string error_;
    detail::WaitList waiters_;
};

std::string_view ToString(OperationStatus status);

}  // namespace engine::assets
