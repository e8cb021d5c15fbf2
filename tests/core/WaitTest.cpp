/*
 * Checks how waits, systems and posted work line up with the frames of a loop. Most tests step a
 * manual clock by fixed amounts, so the frame on which something happens can be worked out
 * exactly; one runs the real-time clock and therefore asserts bounds instead. The later tests
 * cover services that attach to a loop and must cope with either side ending first, and a wait
 * list that is destroyed while it is resuming its waiters.
 */
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/LoopService.h"
#include "engine/core/Task.h"
#include "engine/core/Wait.h"
#include "support/EngineTest.h"

using namespace engine;
using ostrin::test::EngineTest;

namespace {

class WaitTest : public EngineTest {};

// Returns the unscaled time at the moment of resumption, so a test can see on which frame a delay
// ended, whatever clock the delay itself followed.
Task<double> DelayAndReport(double seconds, TimeKind kind) {
    co_await Delay(seconds, kind);
    co_return FrameLoop::Current().unscaledTime();
}

TEST_F(WaitTest, ScaledDelayFollowsTheTimeScale) {
    loop->SetTimeScale(2);
    auto task = DelayAndReport(5, TimeKind::Scaled);
    // At scale 2 each 0.1 s step adds 0.2 s of scaled time, so 5 scaled seconds take 25 steps, or
    // 2.5 unscaled seconds.
    ASSERT_TRUE(loop->StepUntil([&] { return task.IsCompleted(); }, 0.1));
    EXPECT_NEAR(task.Result(), 2.5, 1e-9);
    EXPECT_NEAR(loop->time(), 5.0, 1e-9);
}

TEST_F(WaitTest, DelayEndsOnTheFrameThatReachesItDespiteRounding) {
    auto task = DelayAndReport(0.5, TimeKind::Scaled);
    // 29 frames reach about 0.483 s. The 30th should reach 0.5 s, but a sum of rounded sixtieths
    // can land a hair below it, and the delay must still end there.
    loop->StepFrames(29, 1.0 / 60);
    EXPECT_FALSE(task.IsCompleted());
    loop->Step(1.0 / 60);
    EXPECT_TRUE(task.IsCompleted());
}

TEST_F(WaitTest, UnscaledAndRealtimeDelaysIgnoreTheTimeScale) {
    // Scaled time stands still at 0, so only delays on the other clocks can end: four steps of
    // 0.25 s reach 1 s.
    loop->SetTimeScale(0);
    auto unscaled = DelayAndReport(1, TimeKind::Unscaled);
    auto realtime = DelayAndReport(1, TimeKind::Realtime);
    ASSERT_TRUE(loop->StepUntil([&] { return unscaled.IsCompleted() && realtime.IsCompleted(); }, 0.25));
    EXPECT_NEAR(unscaled.Result(), 1.0, 1e-9);
    EXPECT_NEAR(realtime.Result(), 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(loop->time(), 0.0);
}

TEST_F(WaitTest, FrameDelaysCountFrames) {
    std::vector<std::int64_t> seen;
    auto body = [&]() -> Task<void> {
        co_await NextFrame();
        seen.push_back(Time::frameCount());
        co_await DelayFrames(3);
        seen.push_back(Time::frameCount());
        co_await DelayFrames(0);
        seen.push_back(Time::frameCount());
    };
    auto task = body();
    loop->StepFrames(5);
    // NextFrame resumes in frame 1 and DelayFrames(3) in frame 4; DelayFrames(0) goes on within
    // frame 4, hence the repeated value.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 4, 4}));
}

TEST_F(WaitTest, WaitUntilChecksAtOnceThenOncePerFrame) {
    int checks = 0;
    bool flag = true;
    auto waitForFlag = [&]() -> Task<void> {
        co_await WaitUntil([&] {
            ++checks;
            return flag;
        });
    };
    auto ready = waitForFlag();
    EXPECT_TRUE(ready.IsCompleted());
    EXPECT_EQ(checks, 1);

    flag = false;
    checks = 0;
    auto waiting = waitForFlag();
    loop->StepFrames(3);
    // One check when the wait begins plus one in each of three frames.
    EXPECT_EQ(checks, 4);
    flag = true;
    loop->Step(1.0 / 60);
    EXPECT_TRUE(waiting.IsCompleted());
}

TEST_F(WaitTest, StepUntilGivesUpOnTheFrameLimit) {
    EXPECT_FALSE(loop->StepUntil([] { return false; }, 0.01, std::chrono::seconds(5), 100));
    EXPECT_EQ(loop->frameCount(), 100);
}

TEST_F(WaitTest, PostedWorkFromAnotherThreadRunsInTheNextUpdate) {
    bool ran = false;
    // Joining first means the post has been made before the flag is read; the flag is still false
    // because Post only queues the work.
    std::thread([&] { loop->Post([&] { ran = true; }); }).join();
    EXPECT_FALSE(ran);
    loop->Step(0.01);
    EXPECT_TRUE(ran);
}

TEST_F(WaitTest, SystemsRunInFrameOrderWithDelaysBetweenUpdateAndLateWork) {
    std::string trace;
    // The systems are added out of frame order on purpose: order value decides first, and the two
    // sharing Tweens run in the order they were added.
    loop->AddSystem(FrameOrder::Destruction, [&] { trace += "L"; });
    auto id = loop->AddSystem(FrameOrder::Tweens, [&] { trace += "b"; });
    loop->AddSystem(FrameOrder::ComponentUpdate, [&] { trace += "a"; });
    loop->AddSystem(FrameOrder::Tweens, [&] { trace += "c"; });
    // The trace is passed as a parameter because the temporary lambda is gone by the time the
    // coroutine resumes.
    loop->routines().StartRoutine([](std::string& trace) -> Task<void> {
        co_await NextFrame();
        trace += "d";
    }(trace));
    loop->Step(0.01);
    loop->RemoveSystem(id);
    loop->Step(0.01);
    // The first frame gives "abcdL". In the second, "b" has been removed and the routine has
    // finished, which leaves "acL".
    EXPECT_EQ(trace, "abcdLacL");
}

TEST_F(WaitTest, TimeASystemSpentWaitingIdleIsNotCountedAsTheFramesWork) {
    bool excluded = true;
    std::optional<std::chrono::steady_clock::time_point> due;
    loop->AddSystem(FrameOrder::AssetSlice, [&] {
        due = loop->nextFrameDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // With the 30 ms sleep taken off, the first frame stays under 25 ms; the second keeps it
        // and must measure at least 30 ms.
        if (excluded) loop->ExcludeFromFrameDuration(std::chrono::milliseconds(30));
    });
    loop->Step(1.0 / 60);
    EXPECT_FALSE(due);  // the manual clock has no schedule to keep
    EXPECT_LT(loop->maxFrameDuration(), 0.025);
    excluded = false;
    loop->Step(1.0 / 60);
    EXPECT_GE(loop->maxFrameDuration(), 0.03);
}

// Frames of the real-time loop, each with its length, and what a system saw of the
// schedule; the loop quits after the given number of frames.
struct RealTimeFrames {
    std::vector<double> deltas;
    bool dueWithinAFrame = true;
};

TEST(RealTimeLoopTest, ClocksAdvanceByWholeFramesSoADelayOfWholeFramesEndsOnTime) {
    constexpr double kRate = 60;
    RealTimeFrames seen;
    std::int64_t delayStarted = -1, delayEnded = -1;
    {
        FrameLoop loop(FrameLoop::ClockMode::RealTime);
        loop.AddSystem(FrameOrder::ComponentUpdate, [&] {
            const auto due = loop.nextFrameDue();
            const auto now = std::chrono::steady_clock::now();
            // Once false, the flag stays false, so a single frame with no due time, or one more
            // than a frame away, fails the test.
            seen.dueWithinAFrame = seen.dueWithinAFrame && due && *due - now <= std::chrono::duration<double>(1 / kRate);
            if (loop.frameCount() > 1) seen.deltas.push_back(loop.unscaledDeltaTime());
            // The routine needs about seven frames, one to start and six for the delay, so twelve
            // let it finish before the loop quits.
            if (loop.frameCount() == 12) loop.Quit();
        });
        loop.routines().StartRoutine([](std::int64_t& started, std::int64_t& ended) -> Task<void> {
            co_await NextFrame();
            started = Time::frameCount();
            co_await Delay(0.1);  // six frames
            ended = Time::frameCount();
        }(delayStarted, delayEnded));
        loop.Run(kRate);
        EXPECT_FALSE(loop.nextFrameDue());
    }
    EXPECT_TRUE(seen.dueWithinAFrame);
    // A frame on time lasts exactly a frame; a late one longer: never shorter, whenever
    // the thread wakes.
    for (double delta : seen.deltas) EXPECT_GE(delta, 1 / kRate - 1e-9);
    ASSERT_GE(delayStarted, 0);
    ASSERT_GE(delayEnded, 0);
    // Only an upper bound holds: a late frame covers more time, so the delay may end after fewer
    // than six frames.
    EXPECT_LE(delayEnded - delayStarted, 6);
}

}  // namespace

namespace {

TEST(LoopServiceTest, AServiceRunsOnEachLoopInTurnAndHearsOfItsEndBeforeUnrunPostedWorkGoes) {
    std::string trace;
    int frames = 0;
    engine::LoopService service({{FrameOrder::Tweens, [&] { ++frames; }}}, [&] {
        // By the time the end callback runs, the loop is no longer the current one.
        EXPECT_EQ(FrameLoop::TryCurrent(), nullptr);
        trace += "ended ";
    });
    EXPECT_FALSE(service.Attach());  // no loop yet
    for (int round = 0; round < 2; ++round) {
        // Destroyed at the end of each round, which triggers the end callback and then discards
        // the posted work that never ran.
        FrameLoop loop;
        ASSERT_TRUE(service.Attach());
        EXPECT_TRUE(service.Attach());  // once per loop
        loop.StepFrames(3);
        struct Dropped {
            std::string* trace = nullptr;
            ~Dropped() { *trace += "dropped "; }
        };
        auto dropped = std::make_shared<Dropped>();
        dropped->trace = &trace;
        // The reference moves into the thread and on into the posted closure, so "dropped" is
        // traced exactly when the queue lets go of that closure.
        std::thread([&loop, dropped = std::move(dropped)]() mutable {
            loop.Post([dropped = std::move(dropped)] {});
        }).join();
    }
    // Two rounds of three frames; a second registration by the repeated Attach would have doubled
    // this.
    EXPECT_EQ(frames, 6);
    EXPECT_EQ(trace, "ended dropped ended dropped ");
    EXPECT_FALSE(service.attached());
}

TEST(LoopServiceTest, AServiceDestroyedFirstLeavesTheLoopAndIsNotToldOfItsEnd) {
    FrameLoop loop;
    int frames = 0, ended = 0;
    {
        engine::LoopService service({{FrameOrder::Tweens, [&] { ++frames; }}}, [&] { ++ended; });
        service.Attach();
        loop.Step(0.01);
    }
    loop.StepFrames(3);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(ended, 0);
}

// An operation whose first waiter drops the last reference to it when resumed: the
// other waiters still resume, and nothing reads the destroyed list.
struct Signal {
    detail::WaitList waiters;
    struct Awaiter {
        Signal* signal;
        detail::WaitNode node;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) {
            node.waiter = waiter;
            // The node is a member of the awaiter, which lives in the suspended coroutine's frame,
            // so it stays in place while the waiter is queued.
            signal->waiters.PushBack(node);
        }
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() { return Awaiter{this, {}}; }
};

// Both coroutines share the caller's pointer by reference. The first to resume resets it and
// destroys the signal; the second finds it empty, so its reset does nothing.
Task<void> AwaitThenDrop(std::shared_ptr<Signal>& owner, int& resumed) {
    Signal* signal = owner.get();
    co_await *signal;
    ++resumed;
    owner.reset();
}

TEST_F(WaitTest, AWaiterMayDestroyTheListThatResumesIt) {
    auto owner = std::make_shared<Signal>();
    int resumed = 0;
    auto first = AwaitThenDrop(owner, resumed);   // drops the only reference
    auto second = AwaitThenDrop(owner, resumed);  // still resumed afterwards
    // A raw pointer, since an extra shared reference would keep the signal alive. It dangles once
    // ResumeAll returns and must not be used after that.
    Signal* signal = owner.get();
    signal->waiters.ResumeAll();
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(resumed, 2);
    EXPECT_TRUE(first.IsCompleted());
    EXPECT_TRUE(second.IsCompleted());
}

}  // namespace
