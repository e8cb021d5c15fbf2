#pragma once
#include <coroutine>
#include <cstdint>
#include <utility>
#include <vector>

#include <memory>

#include "engine/assets/OperationSlice.h"

namespace engine::assets {

// Lets at most `capacity` holders of a permit through at once (bundles loading, files
// verifying); the others wait, higher priority first, then in arrival order. Main thread
// only. A waiter whose frame is destroyed leaves the queue; a permit granted to a frame
// that is destroyed before it resumes goes back to the gate. Permits and waiters may
// outlive the gate (frames destroyed after their package): they then do nothing.
class AsyncGate {
public:
    AsyncGate(int capacity, OperationSlice& mainThread) : free_(std::max(1, capacity)), mainThread_(mainThread) {}
    AsyncGate(const AsyncGate&) = delete;
    AsyncGate& operator=(const AsyncGate&) = delete;
    ~AsyncGate();

    // Names the gate while it lives; cleared when it goes.
    using Token = std::shared_ptr<AsyncGate*>;

    class Permit {
    public:
        Permit() = default;
        explicit Permit(Token gate) : gate_(std::move(gate)) {}
        Permit(Permit&& other) noexcept = default;
        Permit& operator=(Permit&& other) noexcept {
            if (this != &other) {
                Release();
                gate_ = std::move(other.gate_);
            }
            return *this;
        }
        ~Permit() { Release(); }
        void Release() {
            if (auto gate = std::exchange(gate_, nullptr); gate && *gate) (*gate)->Return();
        }

    private:
        Token gate_;
    };

    class Awaiter {
    public:
        Awaiter(AsyncGate& gate, std::int64_t priority) : gate_(gate.self_), priority_(priority) {}
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        ~Awaiter();
        bool await_ready();
        void await_suspend(std::coroutine_handle<> waiter);
        Permit await_resume();

    private:
        friend class AsyncGate;
        enum class State { Idle, Waiting, Granted, Taken };
        Token gate_;
        std::int64_t priority_;
        std::uint64_t order_ = 0;
        State state_ = State::Idle;
        std::coroutine_handle<> waiter_;
    };

    Awaiter Acquire(std::int64_t priority = 0) { return Awaiter(*this, priority); }
    int freePermits() const { return free_; }

private:
    void Return();
    void GrantNext();
    void ResumeGranted(std::uint64_t order);

    int free_;
    OperationSlice& mainThread_;
    std::uint64_t nextOrder_ = 1;
    std::vector<Awaiter*> waiting_;  // unsorted; the best is picked on each grant
    std::vector<Awaiter*> granted_;  // granted, resume posted
    Token self_ = std::make_shared<AsyncGate*>(this);
};

}  // namespace engine::assets
