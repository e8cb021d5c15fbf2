/*
 * Decides when a task's coroutine frame is destroyed and where its failure goes. A released task
 * that is finished or fully suspended is destroyed at once; one whose chain is running is only
 * marked, and DestroyIfCancelled ends it at the next suspension or at the end. Detached frames
 * wait in a shared list until they finish or DestroyDetachedFrames clears them.
 */
#include "engine/core/Task.h"

#include <vector>

#include "engine/core/Log.h"
#include "engine/core/ProcessState.h"

namespace engine {
namespace {

UnobservedFailureHandler& unobservedHandler() {
    static UnobservedFailureHandler handler;
    static const bool registered = (RegisterProcessReset([] { handler = nullptr; }), true);
    (void)registered;
    return handler;
}

struct DetachedFrame {
    std::coroutine_handle<> frame;
    void* promise;
};

std::vector<DetachedFrame>& detachedFrames() {
    static std::vector<DetachedFrame> frames;
    return frames;
}

}  // namespace

void SetUnobservedFailureHandler(UnobservedFailureHandler handler) {
    unobservedHandler() = std::move(handler);
}

void ReportUnobservedFailure(std::exception_ptr error) {
    if (auto& handler = unobservedHandler()) {
        handler(error);
    } else {
        Log::Write(LogType::Exception, "Unobserved task failure: " + DescribeException(error));
    }
}

namespace detail {

void RegisterDetached(std::coroutine_handle<> frame, void* promise) {
    detachedFrames().push_back({frame, promise});
}

void UnregisterDetached(void* promise) {
    auto& frames = detachedFrames();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if (it->promise == promise) {
            // A reverse iterator's base() lies one element further on, so stepping once first
            // gives the forward iterator to this same entry.
            frames.erase(std::next(it).base());
            return;
        }
    }
}

void DestroyDetachedFrames() {
    auto& frames = detachedFrames();
    while (!frames.empty()) {
        // Popped before it is destroyed, because destructors in the frame may change the list.
        DetachedFrame last = frames.back();
        frames.pop_back();
        last.frame.destroy();
    }
}

TaskPromiseBase::~TaskPromiseBase() {
    if (awaiter_) awaiter_->promise_ = nullptr;
    if (parent_ && parent_->child_ == this) parent_->child_ = nullptr;
    if (child_ && child_->parent_ == this) child_->parent_ = nullptr;
    if (detached_ && !done_) UnregisterDetached(this);
}

bool TaskPromiseBase::ChainRunning() const {
    for (const TaskPromiseBase* p = this; p; p = p->child_) {
        if (p->running_) return true;
    }
    return false;
}

bool TaskPromiseBase::DestroyIfCancelled() noexcept {
    TaskPromiseBase* root = nullptr;
    // Climbs to the top and keeps the last match: if A awaits B, B awaits C, and both A and C are
    // cancelled, root ends as A.
    for (TaskPromiseBase* p = this; p; p = p->parent_) {
        if (p->cancelled_) root = p;
    }
    if (!root) return false;
    // Nothing in a cancelled chain is observed any more, failures included.
    for (TaskPromiseBase* p = root; p; p = p->child_) p->observed_ = true;
    // May destroy this promise too, so callers touch no member after a true answer.
    root->frame_.destroy();
    return true;
}

std::coroutine_handle<> TaskPromiseBase::OnFinished(std::coroutine_handle<> frame) noexcept {
    done_ = true;
    running_ = false;
    if (DestroyIfCancelled()) return std::noop_coroutine();
    if (TaskAwaiterBase* awaiter = std::exchange(awaiter_, nullptr)) {
        // The awaiter rethrows the error when it resumes, so the failure counts as seen.
        observed_ = true;
        return awaiter->continuation_;
    }
    if (detached_) {
        UnregisterDetached(this);
        detached_ = false;
        if (error_ && !observed_) ReportUnobservedFailure(error_);
        frame.destroy();
    }
    return std::noop_coroutine();
}

void TaskPromiseBase::Release(std::coroutine_handle<> frame) {
    if (done_) {
        if (error_ && !observed_) ReportUnobservedFailure(error_);
        frame.destroy();
        return;
    }
    observed_ = true;
    // Looks down the whole chain: when A is suspended on B and B is running, destroying A would
    // take B's frame off while its code is on the stack.
    if (ChainRunning()) {
        cancelled_ = true;  // destroyed at its chain's next suspension or at its end
    } else {
        frame.destroy();
    }
}

void TaskPromiseBase::Detach(std::coroutine_handle<> frame) {
    // A finished task never reaches OnFinished again, so listing it would leave its frame behind.
    if (done_) {
        Release(frame);
        return;
    }
    detached_ = true;
    RegisterDetached(frame, this);
}

}  // namespace detail
}  // namespace engine
