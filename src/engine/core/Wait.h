#pragma once
#include <cstdint>
#include <functional>

#include "engine/core/FrameLoop.h"
#include "engine/core/WaitList.h"

namespace engine {

namespace detail {
struct TimerNode : WaitNode {
    double due = 0;
};
struct FrameNode : WaitNode {
    std::int64_t dueFrame = 0;
};
struct ConditionNode : WaitNode {
    std::function<bool()> condition;
};
}  // namespace detail

// Awaitable delays of the current frame loop. Each registers its coroutine with the
// loop while it waits and unregisters when destroyed.

struct DelayAwaiter {
    double seconds;
    TimeKind kind;
    detail::TimerNode node;

    bool await_ready() const noexcept { return seconds <= 0; }
    void await_suspend(std::coroutine_handle<> waiter) {
        auto& loop = FrameLoop::Current();
        node.due = loop.Now(kind) + seconds;
        node.waiter = waiter;
        loop.AddTimer(node, kind);
    }
    void await_resume() const noexcept {}
};

struct FrameDelayAwaiter {
    std::int64_t frames;
    detail::FrameNode node;

    bool await_ready() const noexcept { return frames <= 0; }
    void await_suspend(std::coroutine_handle<> waiter) {
        auto& loop = FrameLoop::Current();
        node.dueFrame = loop.frameCount() + frames;
        node.waiter = waiter;
        loop.AddFrameWait(node);
    }
    void await_resume() const noexcept {}
};

struct ConditionAwaiter {
    explicit ConditionAwaiter(std::function<bool()> condition) { node.condition = std::move(condition); }
    detail::ConditionNode node;

    // The first check is made at once: a condition that already holds costs no frame.
    bool await_ready() const { return node.condition(); }
    void await_suspend(std::coroutine_handle<> waiter) {
        node.waiter = waiter;
        FrameLoop::Current().AddConditionWait(node);
    }
    void await_resume() const noexcept {}
};

// Waits the given seconds on the given clock (scaled time by default).
inline DelayAwaiter Delay(double seconds, TimeKind kind = TimeKind::Scaled) { return DelayAwaiter{seconds, kind, {}}; }
// Waits until the loop has stepped the given number of frames.
inline FrameDelayAwaiter DelayFrames(std::int64_t frames) { return FrameDelayAwaiter{frames, {}}; }
inline FrameDelayAwaiter NextFrame() { return DelayFrames(1); }
// Waits until the condition holds; checked now, then once a frame.
inline ConditionAwaiter WaitUntil(std::function<bool()> condition) { return ConditionAwaiter(std::move(condition)); }

}  // namespace engine
