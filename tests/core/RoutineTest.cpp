#include "engine/core/AwaitRoutine.h"
#include "engine/core/RoutineHost.h"
#include "engine/core/WallClock.h"
#include "engine/core/Task.h"
#include "engine/core/Wait.h"
#include "support/EngineTest.h"

using namespace engine;
using ostrin::test::EngineTest;

namespace {

class RoutineTest : public EngineTest {};

// Counts how often it is resumed; its frame records its own destruction.
struct Probe {
    int resumed = 0;
    int destroyed = 0;
};
struct FrameGuard {
    Probe* probe;
    ~FrameGuard() { ++probe->destroyed; }
};

Task<void> WaitsOnDelay(Probe& probe, double seconds) {
    FrameGuard guard{&probe};
    co_await Delay(seconds);
    ++probe.resumed;
}

TEST_F(RoutineTest, StoppedRoutineIsDestroyedAndNeverResumed) {
    Probe probe;
    RoutineHost host;
    auto handle = host.StartRoutine(WaitsOnDelay(probe, 1.0));
    EXPECT_TRUE(host.IsRunning(handle));
    loop->StepFrames(10);
    host.StopRoutine(handle);
    EXPECT_EQ(probe.destroyed, 1);
    EXPECT_FALSE(host.IsRunning(handle));
    loop->StepFrames(120);
    EXPECT_EQ(probe.resumed, 0);
}

TEST_F(RoutineTest, DestroyingTheHostStopsEveryRoutine) {
    Probe a, b;
    {
        RoutineHost host;
        host.StartRoutine(WaitsOnDelay(a, 1.0));
        host.StartRoutine(WaitsOnDelay(b, 2.0));
        EXPECT_EQ(host.RunningCount(), 2u);
    }
    EXPECT_EQ(a.destroyed + b.destroyed, 2);
    loop->StepFrames(200);
    EXPECT_EQ(a.resumed + b.resumed, 0);
}

TEST_F(RoutineTest, StoppingARoutineDestroysTheTasksItAwaits) {
    Probe inner;
    Probe outer;
    RoutineHost host;
    auto handle = host.StartRoutine([](Probe& in, Probe& out) -> Task<void> {
        FrameGuard guard{&out};
        co_await WaitsOnDelay(in, 0.5);
        ++out.resumed;
    }(inner, outer));
    host.StopRoutine(handle);
    EXPECT_EQ(outer.destroyed, 1);
    EXPECT_EQ(inner.destroyed, 1);
    loop->StepFrames(60);
    EXPECT_EQ(inner.resumed + outer.resumed, 0);
}

TEST_F(RoutineTest, FinishedRoutinesLeaveTheHostAndFailuresAreLogged) {
    RoutineHost host;
    Probe probe;
    auto handle = host.StartRoutine(WaitsOnDelay(probe, 0.1));
    host.StartRoutine([]() -> Task<void> {
        co_await NextFrame();
        throw std::runtime_error("routine failed");
    }());
    loop->StepFrames(12);
    EXPECT_EQ(probe.resumed, 1);
    EXPECT_FALSE(host.IsRunning(handle));
    EXPECT_EQ(host.RunningCount(), 0u);
    EXPECT_EQ(log.Count(LogType::Exception, "routine failed"), 1u);
}

TEST_F(RoutineTest, AnOwnedRoutineStopsWithItsHandleAndAHostGoneFirstLeavesItEmpty) {
    Probe kept, reset, replaced, orphaned;
    auto host = std::make_unique<RoutineHost>();
    {
        OwnedRoutine scoped = host->StartOwnedRoutine(WaitsOnDelay(kept, 1.0));
        EXPECT_TRUE(scoped.IsRunning());
        EXPECT_EQ(scoped.host(), host.get());
    }
    EXPECT_EQ(kept.destroyed, 1);  // the handle went: its routine stopped

    OwnedRoutine handle = host->StartOwnedRoutine(WaitsOnDelay(reset, 1.0));
    OwnedRoutine moved = std::move(handle);
    EXPECT_FALSE(handle.IsRunning());
    moved.Reset();
    EXPECT_EQ(reset.destroyed, 1);
    EXPECT_FALSE(moved);

    moved = host->StartOwnedRoutine(WaitsOnDelay(replaced, 1.0));
    moved = host->StartOwnedRoutine(WaitsOnDelay(orphaned, 1.0));  // stops the one before
    EXPECT_EQ(replaced.destroyed, 1);
    EXPECT_EQ(host->RunningCount(), 1u);

    host.reset();  // the host goes first: it stops the routine, the handle reads empty
    EXPECT_EQ(orphaned.destroyed, 1);
    EXPECT_FALSE(moved.IsRunning());
    EXPECT_EQ(moved.host(), nullptr);
    moved.Reset();  // nothing left to stop
    loop->StepFrames(90);
    EXPECT_EQ(kept.resumed + reset.resumed + replaced.resumed + orphaned.resumed, 0);
}

// An object whose attempt routine runs on another object's host and restarts itself:
// the running attempt is replaced (stopped) from inside it, and ends at its suspension.
struct Retrier {
    RoutineHost& driver;
    OwnedRoutine current;
    int attempts = 0;
    int resumedAfterRestart = 0;

    void Boot() { current = driver.StartOwnedRoutine(Attempt()); }
    Task<void> Attempt() {
        ++attempts;
        co_await NextFrame();
        if (attempts < 3) {
            Boot();  // replaces this very routine while it runs
            co_await NextFrame();
            ++resumedAfterRestart;  // never: the replaced attempt is gone
        }
    }
};

TEST_F(RoutineTest, ARoutineReplacedFromInsideItselfEndsAtItsNextSuspension) {
    RoutineHost driver;
    Retrier retrier{driver, {}};
    retrier.Boot();
    loop->StepFrames(10);
    EXPECT_EQ(retrier.attempts, 3);
    EXPECT_EQ(retrier.resumedAfterRestart, 0);
    EXPECT_FALSE(retrier.current.IsRunning());  // the last attempt finished
    EXPECT_EQ(driver.RunningCount(), 0u);
}

TEST_F(RoutineTest, ARoutineStoppingItsOwnHostGoesOnOnlyToItsNextSuspension) {
    auto host = std::make_unique<RoutineHost>();
    Probe probe;
    host->StartRoutine([](std::unique_ptr<RoutineHost>& self, Probe& probe) -> Task<void> {
        FrameGuard guard{&probe};
        co_await NextFrame();
        self.reset();
        ++probe.resumed;  // still runs: the frame goes at its next suspension
        co_await NextFrame();
        ++probe.resumed;
    }(host, probe));
    loop->StepFrames(5);
    EXPECT_EQ(probe.resumed, 1);
    EXPECT_EQ(probe.destroyed, 1);
}

TEST_F(RoutineTest, LoopRoutinesRunWithoutAHost) {
    Probe probe;
    loop->routines().StartRoutine(WaitsOnDelay(probe, 0.05));
    loop->StepFrames(5);
    EXPECT_EQ(probe.resumed, 1);
}

}  // namespace

namespace {

Task<void> FailsAfter(double seconds) {
    co_await Delay(seconds);
    throw std::runtime_error("routine failed");
}

Task<void> AwaitsRoutine(RoutineHost& host, Task<void> routine, bool& ended, std::string& failure) {
    try {
        co_await AwaitRoutine(host, std::move(routine));
    } catch (const std::exception& e) {
        failure = e.what();
    }
    ended = true;
}

// The awaiting task resumes when the routine ends, with the routine's failure raised to
// it; cancelling the awaiting task stops the routine.
TEST_F(RoutineTest, AwaitingARoutineEndsWithItsEndOrItsFailureAndCancellingStopsIt) {
    RoutineHost host;
    bool ended = false;
    std::string failure;
    auto fails = AwaitsRoutine(host, FailsAfter(0.5), ended, failure);
    EXPECT_EQ(host.RunningCount(), 1u);
    ASSERT_TRUE(loop->StepUntil([&] { return ended; }));
    EXPECT_EQ(failure, "routine failed");
    EXPECT_EQ(log.Count(LogType::Exception), 0u);  // raised to the awaiter, not logged by the host

    Probe probe;
    ended = false;
    auto succeeds = AwaitsRoutine(host, WaitsOnDelay(probe, 0.5), ended, failure);
    ASSERT_TRUE(loop->StepUntil([&] { return ended; }));
    EXPECT_EQ(probe.resumed, 1);

    Probe stopped;
    {
        bool never = false;
        auto cancelled = AwaitsRoutine(host, WaitsOnDelay(stopped, 0.5), never, failure);
    }
    EXPECT_EQ(stopped.destroyed, 1);
    loop->StepFrames(60);
    EXPECT_EQ(stopped.resumed, 0);
}

// On a manual loop the wall clock moves with the loop's real time only.
TEST_F(RoutineTest, TheWallClockFollowsAManualLoop) {
    const auto start = WallClockNow();
    loop->Step(1.5);
    EXPECT_EQ(WallClockNow() - start, std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(1.5)));
}

}  // namespace
