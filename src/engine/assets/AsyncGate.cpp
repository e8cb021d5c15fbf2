/*
 * Hands a limited number of permits to coroutines and queues the rest. A co_await takes a free
 * permit at once or joins waiting_; a returned permit moves the best waiter to granted_ and posts
 * its resume to the main-thread slice. Gate and awaiters refer to each other, so each cuts the
 * link when it dies: the gate nulls the shared self_ pointer, an awaiter leaves the lists.
 */
#include "engine/assets/AsyncGate.h"

#include <algorithm>

namespace engine::assets {

AsyncGate::~AsyncGate() { *self_ = nullptr; }

AsyncGate::Awaiter::~Awaiter() {
    AsyncGate* gate = *gate_;
    if (!gate) return;
    if (state_ == State::Waiting) std::erase(gate->waiting_, this);
    if (state_ == State::Granted) {
        std::erase(gate->granted_, this);
        // The permit was already taken off free_ for this waiter, so it must be given back or the
        // gate would lose it for good.
        gate->Return();
    }
}

bool AsyncGate::Awaiter::await_ready() {
    AsyncGate& gate = **gate_;
    if (gate.free_ > 0 && gate.waiting_.empty()) {
        --gate.free_;
        state_ = State::Taken;
        return true;
    }
    return false;
}

void AsyncGate::Awaiter::await_suspend(std::coroutine_handle<> waiter) {
    AsyncGate& gate = **gate_;
    waiter_ = waiter;
    order_ = gate.nextOrder_++;
    state_ = State::Waiting;
    gate.waiting_.push_back(this);
}

AsyncGate::Permit AsyncGate::Awaiter::await_resume() {
    state_ = State::Taken;
    return Permit(gate_);
}

void AsyncGate::Return() {
    ++free_;
    GrantNext();
}

void AsyncGate::GrantNext() {
    if (free_ == 0 || waiting_.empty()) return;
    auto best = std::min_element(waiting_.begin(), waiting_.end(), [](const Awaiter* a, const Awaiter* b) {
        return a->priority_ != b->priority_ ? a->priority_ > b->priority_ : a->order_ < b->order_;
    });
    Awaiter* next = *best;
    waiting_.erase(best);
    --free_;
    next->state_ = Awaiter::State::Granted;
    granted_.push_back(next);
    // Resumed from the slice, not from here: a chain of releases must not nest frames.
    mainThread_.Post([self = self_, order = next->order_] {
        if (*self) (*self)->ResumeGranted(order);
    });
}

void AsyncGate::ResumeGranted(std::uint64_t order) {
    // Searched by order number, because the awaiter may be gone by now and its address reused.
    auto it = std::find_if(granted_.begin(), granted_.end(), [&](const Awaiter* w) { return w->order_ == order; });
    if (it == granted_.end()) return;  // its frame was destroyed meanwhile
    Awaiter* awaiter = *it;
    granted_.erase(it);
    awaiter->waiter_.resume();
}

}  // namespace engine::assets
