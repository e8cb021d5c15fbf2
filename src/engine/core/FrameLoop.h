#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/core/RoutineHost.h"
#include "engine/core/WaitList.h"

namespace engine {

namespace detail {
struct LoopServiceBinding;
// Work handed to the main thread; it outlives the loop for the threads that still hold it.
struct PostedWork {
    std::mutex mutex;
    std::vector<std::function<void()>> work;
    bool closed = false;
};
}  // namespace detail

// Hands work to one frame loop from any thread, also after that loop has gone (the work is
// then dropped on the calling thread and Post answers false).
class LoopPoster {
public:
    LoopPoster() = default;
    bool Post(std::function<void()> work) const;

private:
    friend class FrameLoop;
    explicit LoopPoster(std::shared_ptr<detail::PostedWork> posted) : posted_(std::move(posted)) {}
    std::shared_ptr<detail::PostedWork> posted_;
};

// The order of the per-frame systems. The update step runs those before Destruction;
// then the delayed continuations (Wait.h) resume; then the late work runs the rest.
enum class FrameOrder : int {
    ComponentUpdate = 0,     // Start and Update of the scene's components
    RequestDeadlines = 100,  // web requests' time-outs
    Tweens = 200,            // tweens advance, after the components have updated
    AssetSlice = 300,        // the package manager's main-thread work, in a time slice
    Video = 400,             // video playback
    Destruction = 1000,      // late work: objects destroyed during the frame go
    TextView = 1100,         // the text view of the UI, after destroyed objects have gone
    EndOfFrame = 1200,       // observers of the finished frame (benchmarks, tools)
};

// Where a per-frame system runs: the update step, or the late work after it.
enum class FramePhase { Update, Late };
constexpr FramePhase PhaseOf(FrameOrder order) {
    return int(order) >= int(FrameOrder::Destruction) ? FramePhase::Late : FramePhase::Update;
}

// The clock a wait is measured on.
enum class TimeKind {
    Scaled,    // game time: the time scale applies
    Unscaled,  // frame time without the time scale
    Realtime,  // time since start-up
};

// The main loop: frames with an update step and late work, the clocks, hand-off from
// worker threads, and the timers behind delays. There is one current loop per process
// at a time; everything it runs, runs on the thread that steps it (the main thread).
// Each frame: work posted from other threads and their log messages, the update step's
// systems, delayed continuations, the late work, then finished routines are released.
// Destroying the loop destroys every routine and forgotten task still suspended (never
// resuming them), then ends its loop services, then drops unrun posted work.
class FrameLoop {
public:
    enum class ClockMode {
        Manual,    // frames are stepped by the caller with a fixed length (tests)
        RealTime,  // Run() paces frames to a target rate and sleeps between them
    };

    explicit FrameLoop(ClockMode mode = ClockMode::Manual);
    ~FrameLoop();
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    static FrameLoop& Current();
    static FrameLoop* TryCurrent();

    ClockMode clockMode() const { return mode_; }

    // Clocks, in seconds.
    double time() const { return time_; }
    double unscaledTime() const { return unscaledTime_; }
    double realtimeSinceStartup() const;
    double deltaTime() const { return deltaTime_; }
    double unscaledDeltaTime() const { return unscaledDeltaTime_; }
    std::int64_t frameCount() const { return frameCount_; }
    double timeScale() const { return timeScale_; }
    void SetTimeScale(double scale) { timeScale_ = scale < 0 ? 0 : scale; }
    double Now(TimeKind kind) const;

    // One frame of the given unscaled length.
    void Step(double unscaledDelta);
    void StepFrames(int count, double unscaledDelta = 1.0 / 60);
    // Steps frames until done() holds (checked before each frame). Answers false when
    // the wall-clock guard or the frame limit runs out first.
    bool StepUntil(const std::function<bool()>& done, double unscaledDelta = 1.0 / 60,
                   std::chrono::milliseconds wallGuard = std::chrono::seconds(30),
                   std::int64_t maxFrames = INT64_MAX);

    // Real-time mode: frames at the target rate until Quit; answers the exit code.
    int Run(double targetFrameRate = 60);
    void Quit(int exitCode = 0);
    bool quitRequested() const { return quitRequested_; }
    int exitCode() const { return exitCode_; }
    // Longest frame (update and late work) measured since the last reset, in seconds.
    double maxFrameDuration() const { return maxFrameDuration_; }
    void ResetMaxFrameDuration() { maxFrameDuration_ = 0; }
    // In Run, during a frame: when the next frame is due. Until then a system may wait
    // for work of its own without slowing the loop down. None on the manual clock.
    std::optional<std::chrono::steady_clock::time_point> nextFrameDue() const { return nextFrameDue_; }
    // Time a system of this frame spent waiting idle: not counted as the frame's work.
    void ExcludeFromFrameDuration(std::chrono::steady_clock::duration idle) { idleThisFrame_ += idle; }

    // Per-frame systems, run in their frame order; systems of one order run in the order
    // they were added. Facilities that outlive a loop add theirs through a LoopService.
    using SystemId = std::uint64_t;
    SystemId AddSystem(FrameOrder order, std::function<void()> system);
    void RemoveSystem(SystemId id);

    // Runs work on the main thread in the next update step. Callable from any thread
    // while the loop lives; a thread that may outlive the loop holds a poster().
    void Post(std::function<void()> work);
    LoopPoster poster() const { return LoopPoster(posted_); }

    // Routines stepped by the loop itself, without a host component.
    RoutineHost& routines() { return routines_; }

    // Timers and frame waits, used by the awaitables of Wait.h.
    void AddTimer(detail::WaitNode& node, TimeKind kind);
    void AddFrameWait(detail::WaitNode& node);
    void AddConditionWait(detail::WaitNode& node);
    void RegisterHost(RoutineHost& host);
    void UnregisterHost(RoutineHost& host);

private:
    friend class LoopService;
    void AttachService(std::shared_ptr<detail::LoopServiceBinding> binding);
    void DetachService(detail::LoopServiceBinding& binding);
    void EndServices();

    void RunPosted();
    void RunSystems(FramePhase phase);
    void ResumeWaits();

    ClockMode mode_;
    std::chrono::steady_clock::time_point start_;
    double time_ = 0, unscaledTime_ = 0, manualRealtime_ = 0;
    double deltaTime_ = 0, unscaledDeltaTime_ = 0;
    double timeScale_ = 1;
    std::int64_t frameCount_ = 0;
    bool quitRequested_ = false;
    int exitCode_ = 0;
    double maxFrameDuration_ = 0;
    std::optional<std::chrono::steady_clock::time_point> nextFrameDue_;
    std::chrono::steady_clock::duration idleThisFrame_{};

    struct System {
        SystemId id;
        FrameOrder order;
        std::function<void()> run;
    };
    std::vector<std::shared_ptr<System>> systems_;
    SystemId nextSystemId_ = 1;
    std::vector<std::shared_ptr<detail::LoopServiceBinding>> services_;

    std::shared_ptr<detail::PostedWork> posted_ = std::make_shared<detail::PostedWork>();

    detail::WaitList timers_[3];
    detail::WaitList frameWaits_;
    detail::WaitList conditionWaits_;
    std::vector<RoutineHost*> hosts_;
    RoutineHost routines_;
};

// The clocks of the current loop, named as game code expects them.
struct Time {
    static double time() { return FrameLoop::Current().time(); }
    static double unscaledTime() { return FrameLoop::Current().unscaledTime(); }
    static double realtimeSinceStartup() { return FrameLoop::Current().realtimeSinceStartup(); }
    static double deltaTime() { return FrameLoop::Current().deltaTime(); }
    static double unscaledDeltaTime() { return FrameLoop::Current().unscaledDeltaTime(); }
    static std::int64_t frameCount() { return FrameLoop::Current().frameCount(); }
    static double timeScale() { return FrameLoop::Current().timeScale(); }
    static void SetTimeScale(double scale) { FrameLoop::Current().SetTimeScale(scale); }
};

}  // namespace engine
