#pragma once
#include <coroutine>
#include <memory>

#include "engine/core/WaitList.h"

namespace engine::assets {

// Set once; the coroutines waiting for it resume when it is set. Shared by the waiters
// and the one who sets it, so either side may go first.
struct DoneSignal {
    bool done = false;
    detail::WaitList waiters;
    void Set() {
        done = true;
        waiters.ResumeAll();
    }
};

// Waits for a signal that lives inside owner. A frame destroyed while it waits leaves
// the list and is never resumed.
class SignalAwaiter {
public:
    SignalAwaiter(std::shared_ptr<void> owner, DoneSignal& signal) : owner_(std::move(owner)), signal_(&signal) {}
    bool await_ready() const noexcept { return signal_->done; }
    void await_suspend(std::coroutine_handle<> waiter) {
        node_.waiter = waiter;
        signal_->waiters.PushBack(node_);
    }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<void> owner_;
    DoneSignal* signal_;
    detail::WaitNode node_;
};

}  // namespace engine::assets
