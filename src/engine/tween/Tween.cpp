#include "engine/tween/Tween.h"

#include <algorithm>
#include <vector>

#include "engine/core/LoopService.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/RawImage.h"

namespace engine {
namespace {

// A frame that lands within this of the end counts as the end: frame lengths summed
// in floating point fall a hair short (sixty frames of 1/60 s make 0.99999...), and a
// duration given in single precision a hair long (0.1f is 0.1000000015 s), which would
// cost a whole frame more.
constexpr double kEndTolerance = 1e-6;

void Finish(detail::TweenState& state, bool completed) {
    state.finished = true;
    state.completed = completed;
    state.waiters.ResumeAll();
}

// Every running tween, advanced once a frame in the update step.
class TweenRunner {
public:
    static TweenRunner& Get() {
        static TweenRunner runner;
        runner.systems_.Attach();
        return runner;
    }

    void Add(std::shared_ptr<detail::TweenState> state) { running_.push_back(std::move(state)); }

    int KillAll(const Object& target) {
        std::vector<std::shared_ptr<detail::TweenState>> doomed;
        for (auto& state : running_) {
            if (!state->finished && state->target.get() == &target) doomed.push_back(state);
        }
        // Resuming an await may start new tweens of the same target; those stay.
        for (auto& state : doomed) {
            if (!state->finished) Finish(*state, false);
        }
        Prune();
        return int(doomed.size());
    }

private:
    TweenRunner() : systems_({{FrameOrder::Tweens, [this] { Advance(); }}}, [this] { running_.clear(); }) {}

    void Advance() {
        const double now = FrameLoop::Current().time();
        auto snapshot = running_;
        for (auto& state : snapshot) {
            if (state->finished) continue;
            if (!state->target) {
                Finish(*state, false);
                continue;
            }
            const double elapsed = now - state->start;
            const bool done = elapsed >= state->duration - kEndTolerance;
            const float t = done ? 1.0f : float(elapsed / state->duration);
            state->apply(state->from + (state->to - state->from) * DefaultEase(t));
            if (done) Finish(*state, true);
        }
        Prune();
    }

    void Prune() {
        std::erase_if(running_, [](const auto& state) { return state->finished; });
    }

    std::vector<std::shared_ptr<detail::TweenState>> running_;
    LoopService systems_;
};

}  // namespace

float DefaultEase(float t) { return t * (2 - t); }

void Tween::Kill() {
    if (IsActive()) Finish(*state_, false);
}

Tween StartTween(Object& target, float from, float to, double duration, std::function<void(float)> apply) {
    auto state = std::make_shared<detail::TweenState>();
    state->target = &target;
    state->apply = std::move(apply);
    state->from = from;
    state->to = to;
    state->duration = duration;
    TweenRunner& runner = TweenRunner::Get();
    if (duration <= 0) {
        state->apply(to);
        state->finished = state->completed = true;
    } else {
        state->start = FrameLoop::Current().time();
        runner.Add(state);
    }
    return Tween(std::move(state));
}

Tween DOFade(CanvasGroup& group, float alpha, double duration) {
    Ref<CanvasGroup> target = &group;
    return StartTween(group, group.alpha(), alpha, duration, [target](float value) { target->SetAlpha(value); });
}

Tween DOFade(RawImage& image, float alpha, double duration) {
    Ref<RawImage> target = &image;
    return StartTween(image, image.color.a, alpha, duration, [target](float value) { target->color.a = value; });
}

int DOKill(const Object& target) { return TweenRunner::Get().KillAll(target); }

}  // namespace engine
