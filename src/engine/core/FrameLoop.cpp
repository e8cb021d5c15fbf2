#include "engine/core/FrameLoop.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "engine/core/Log.h"
#include "engine/core/LoopService.h"

namespace engine {
namespace {
FrameLoop* currentLoop = nullptr;
}

FrameLoop::FrameLoop(ClockMode mode) : mode_(mode), start_(std::chrono::steady_clock::now()) {
    if (currentLoop) throw std::logic_error("a frame loop is already running");
    currentLoop = this;
    Log::SetMainThread();
}

FrameLoop::~FrameLoop() {
    // Frames still suspended are destroyed, never resumed: routines first, then
    // the tasks that were let go while they ran.
    routines_.StopAllRoutines();
    while (!hosts_.empty()) {
        RoutineHost* host = hosts_.back();
        host->StopAllRoutines();
        host->loop_ = nullptr;
        hosts_.pop_back();
    }
    detail::DestroyDetachedFrames();
    currentLoop = nullptr;
    EndServices();
    // Work posted from other threads that never ran is dropped last.
    std::vector<std::function<void()>> unrun;
    {
        std::lock_guard lock(posted_->mutex);
        posted_->closed = true;
        unrun.swap(posted_->work);
    }
}

void FrameLoop::AttachService(std::shared_ptr<detail::LoopServiceBinding> binding) {
    services_.push_back(std::move(binding));
}

void FrameLoop::DetachService(detail::LoopServiceBinding& binding) {
    for (auto id : binding.ids) RemoveSystem(id);
    binding.onEnded = nullptr;
    std::erase_if(services_, [&](const auto& held) { return held.get() == &binding; });
}

void FrameLoop::EndServices() {
    // The last attached ends first; ending one may detach (destroy) others.
    while (!services_.empty()) {
        auto binding = std::move(services_.back());
        services_.pop_back();
        for (auto id : binding->ids) RemoveSystem(id);
        auto onEnded = std::exchange(binding->onEnded, nullptr);
        binding.reset();  // the service now reads as detached
        try {
            if (onEnded) onEnded();
        } catch (...) {
            Log::Exception(std::current_exception());
        }
    }
}

FrameLoop& FrameLoop::Current() {
    if (!currentLoop) throw std::logic_error("no frame loop is running");
    return *currentLoop;
}

FrameLoop* FrameLoop::TryCurrent() { return currentLoop; }

double FrameLoop::realtimeSinceStartup() const {
    if (mode_ == ClockMode::Manual) return manualRealtime_;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double FrameLoop::Now(TimeKind kind) const {
    switch (kind) {
        case TimeKind::Scaled: return time_;
        case TimeKind::Unscaled: return unscaledTime_;
        case TimeKind::Realtime: return realtimeSinceStartup();
    }
    return time_;
}

void FrameLoop::Step(double unscaledDelta) {
    const auto frameStart = std::chrono::steady_clock::now();
    idleThisFrame_ = {};
    ++frameCount_;
    unscaledDeltaTime_ = unscaledDelta;
    deltaTime_ = unscaledDelta * timeScale_;
    unscaledTime_ += unscaledDelta;
    time_ += deltaTime_;
    manualRealtime_ += unscaledDelta;

    Log::DeliverPending();
    RunPosted();
    RunSystems(FramePhase::Update);
    ResumeWaits();
    RunSystems(FramePhase::Late);
    routines_.ReleaseFinished();
    for (std::size_t i = 0; i < hosts_.size(); ++i) hosts_[i]->ReleaseFinished();

    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart - idleThisFrame_).count();
    maxFrameDuration_ = std::max(maxFrameDuration_, took);
}

void FrameLoop::StepFrames(int count, double unscaledDelta) {
    for (int i = 0; i < count; ++i) Step(unscaledDelta);
}

bool FrameLoop::StepUntil(const std::function<bool()>& done, double unscaledDelta,
                          std::chrono::milliseconds wallGuard, std::int64_t maxFrames) {
    const auto deadline = std::chrono::steady_clock::now() + wallGuard;
    for (std::int64_t frames = 0; !done(); ++frames) {
        if (frames >= maxFrames || std::chrono::steady_clock::now() >= deadline) return false;
        Step(unscaledDelta);
        // Worker threads (network, file checks) need the core now and then when a
        // test steps frames as fast as it can.
        if (frames % 64 == 63) std::this_thread::yield();
    }
    return true;
}

int FrameLoop::Run(double targetFrameRate) {
    using clock = std::chrono::steady_clock;
    // Frames keep to a schedule of whole frame lengths from an origin that moves only
    // when a frame is late. A frame on time counts from its scheduled start, so the
    // clocks advance by exact frame lengths and a wait of n frames' length ends on the
    // n-th frame, whichever side of the schedule the wake-ups fall; a late frame counts
    // from when it really began, and the schedule starts again from there.
    const std::chrono::duration<double> period(1.0 / std::max(1.0, targetFrameRate));
    auto origin = clock::now();
    std::int64_t frame = 0;
    auto scheduled = [&](std::int64_t n) { return origin + std::chrono::round<clock::duration>(n * period); };
    auto frameStart = origin;
    auto lastStart = origin;
    while (!quitRequested_) {
        const auto due = scheduled(frame + 1);
        nextFrameDue_ = due;
        Step(std::chrono::duration<double>(frameStart - lastStart).count());
        nextFrameDue_.reset();
        lastStart = frameStart;
        const auto now = clock::now();
        if (quitRequested_) break;  // a frame that quits is the last: no pause after it
        if (now > due) {  // late: do not try to catch up
            origin = frameStart = now;
            frame = 0;
            continue;
        }
        ++frame;
        frameStart = due;
        std::this_thread::sleep_until(due);
    }
    return exitCode_;
}

void FrameLoop::Quit(int exitCode) {
    quitRequested_ = true;
    exitCode_ = exitCode;
}

FrameLoop::SystemId FrameLoop::AddSystem(FrameOrder order, std::function<void()> system) {
    auto entry = std::make_shared<System>(System{nextSystemId_, order, std::move(system)});
    auto pos = std::upper_bound(systems_.begin(), systems_.end(), entry,
                                [](const auto& a, const auto& b) { return a->order < b->order; });
    systems_.insert(pos, std::move(entry));
    return nextSystemId_++;
}

void FrameLoop::RemoveSystem(SystemId id) {
    std::erase_if(systems_, [id](const auto& s) {
        if (s->id != id) return false;
        s->run = nullptr;
        return true;
    });
}

bool LoopPoster::Post(std::function<void()> work) const {
    if (!posted_) return false;
    {
        std::lock_guard lock(posted_->mutex);
        if (!posted_->closed) {
            posted_->work.push_back(std::move(work));
            return true;
        }
    }
    return false;  // work is dropped here, outside the lock
}

void FrameLoop::Post(std::function<void()> work) { poster().Post(std::move(work)); }

void FrameLoop::RunPosted() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(posted_->mutex);
        work.swap(posted_->work);
    }
    for (auto& item : work) UnhandledExceptions::Guard(item);
}

void FrameLoop::RunSystems(FramePhase phase) {
    auto snapshot = systems_;
    for (auto& system : snapshot) {
        if (PhaseOf(system->order) == phase && system->run) system->run();
    }
}

}  // namespace engine
