#include <algorithm>

#include "engine/core/FrameLoop.h"
#include "engine/core/Wait.h"

namespace engine {

void FrameLoop::AddTimer(detail::WaitNode& node, TimeKind kind) { timers_[int(kind)].PushBack(node); }
void FrameLoop::AddFrameWait(detail::WaitNode& node) { frameWaits_.PushBack(node); }
void FrameLoop::AddConditionWait(detail::WaitNode& node) { conditionWaits_.PushBack(node); }

void FrameLoop::RegisterHost(RoutineHost& host) { hosts_.push_back(&host); }
void FrameLoop::UnregisterHost(RoutineHost& host) { std::erase(hosts_, &host); }

// Clocks add up frame lengths, so 30 frames of 1/60 s read 0.49999999999999994 s;
// a delay counts as due within this margin.
constexpr double kDueMargin = 1e-9;

void FrameLoop::ResumeWaits() {
    detail::WaitList ready;
    for (int kind = 0; kind < 3; ++kind) {
        const double now = Now(TimeKind(kind)) + kDueMargin;
        timers_[kind].MoveIf(ready, [&](detail::WaitNode& node) {
            return static_cast<detail::TimerNode&>(node).due <= now;
        });
    }
    frameWaits_.MoveIf(ready, [&](detail::WaitNode& node) {
        return static_cast<detail::FrameNode&>(node).dueFrame <= frameCount_;
    });
    ready.ResumeAll();

    // Conditions are checked one at a time: resuming one may change what the next sees.
    detail::WaitList pending;
    conditionWaits_.MoveIf(pending, [](detail::WaitNode&) { return true; });
    while (detail::WaitNode* node = pending.PopFront()) {
        if (static_cast<detail::ConditionNode*>(node)->condition()) {
            node->waiter.resume();
        } else {
            conditionWaits_.PushBack(*node);
        }
    }
}

}  // namespace engine
