#pragma once
#include <coroutine>
#include <functional>
#include <memory>

#include "engine/core/WaitList.h"
#include "engine/scene/Ref.h"

namespace engine {

class CanvasGroup;
class RawImage;

namespace detail {
struct TweenState {
    Ref<Object> target;
    std::function<void(float)> apply;
    float from = 0, to = 0;
    double duration = 0;
    double start = 0;  // scaled time at which it began
    bool finished = false;
    bool completed = false;
    WaitList waiters;
};
}  // namespace detail

// A running change of a value from where it was to a target over a duration, in scaled
// time, with the default easing (fast at first, slowing towards the end). It advances
// once a frame in the update step and lands exactly on the target at its end. Awaiting
// it ends when it has run its course or has been stopped; a tween whose target is
// destroyed stops. A copy names the same tween.
class Tween {
public:
    Tween() = default;

    // Neither finished nor stopped.
    bool IsActive() const { return state_ && !state_->finished; }
    // Ran its course (a stopped tween never completes).
    bool IsComplete() const { return state_ && state_->completed; }
    // Stops it where it is, without completing it; awaits on it end.
    void Kill();

    struct Awaiter {
        std::shared_ptr<detail::TweenState> state;
        detail::WaitNode node;
        bool await_ready() const noexcept { return !state || state->finished; }
        void await_suspend(std::coroutine_handle<> waiter) {
            node.waiter = waiter;
            state->waiters.PushBack(node);
        }
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() const { return Awaiter{state_, {}}; }

private:
    friend Tween StartTween(Object& target, float from, float to, double duration, std::function<void(float)> apply);
    explicit Tween(std::shared_ptr<detail::TweenState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::TweenState> state_;
};

// Starts a tween of a value of target from `from` to `to`; apply writes each step.
Tween StartTween(Object& target, float from, float to, double duration, std::function<void(float)> apply);

// Fades a group's alpha, or an image's colour alpha, from its current value to alpha.
Tween DOFade(CanvasGroup& group, float alpha, double duration);
Tween DOFade(RawImage& image, float alpha, double duration);

// Stops every tween of one target without completing it: the awaits on them end and
// the values stay where they are. Answers how many were stopped.
int DOKill(const Object& target);

// The default easing: t from 0 to 1 mapped onto 0 to 1.
float DefaultEase(float t);

}  // namespace engine
