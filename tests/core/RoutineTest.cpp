#include "engine/core/RoutineHost.h"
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

TEST_F(RoutineTest, StoppingARoutineThatAwaitsATaskLeavesTheTaskRunning) {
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
    loop->StepFrames(60);
    EXPECT_EQ(inner.resumed, 1);  // the awaited task completes on its own
    EXPECT_EQ(outer.resumed, 0);  // but the stopped routine never goes on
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

TEST_F(RoutineTest, LoopRoutinesRunWithoutAHost) {
    Probe probe;
    loop->routines().StartRoutine(WaitsOnDelay(probe, 0.05));
    loop->StepFrames(5);
    EXPECT_EQ(probe.resumed, 1);
}

}  // namespace
