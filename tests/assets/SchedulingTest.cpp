/*
 * Checks how deferred work gets back to the main thread: posted items run in a per-frame time
 * slice, a gate hands permits to coroutines, a worker pool runs jobs on other threads, and an
 * operation resumes its waiters. The gate and the pool are both built on the fixture's slice, so a
 * posted resume or a job's result arrives only when a frame or a direct RunSlice call runs that
 * slice. The tests therefore step the loop between an action and its expectation. The last test
 * needs no step, as Succeed resumes the waiters before it returns.
 */
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "engine/assets/AsyncGate.h"
#include "engine/assets/AsyncOperation.h"
#include "engine/assets/OperationSlice.h"
#include "engine/assets/WorkerPool.h"
#include "engine/core/Wait.h"
#include "support/EngineTest.h"

using namespace engine::assets;

namespace {

class SchedulingTest : public ostrin::test::EngineTest {
protected:
    SchedulingTest() {
        loop->AddSystem(engine::FrameOrder::AssetSlice, [this] { slice.RunSlice(); });
    }
    OperationSlice slice;
};

TEST_F(SchedulingTest, SliceRunsAtLeastOneItemAFrameAndStopsWhenItsTimeIsUp) {
    std::vector<int> ran;
    // Even a budget of zero must let one item through, or the queue would never move: two steps
    // run 0 and 1 and leave 2 waiting.
    slice.SetTimeSlice(std::chrono::microseconds(0));
    for (int i = 0; i < 3; ++i) slice.Post([&ran, i] { ran.push_back(i); });
    loop->Step(1.0 / 60);
    EXPECT_EQ(ran, (std::vector<int>{0}));
    loop->Step(1.0 / 60);
    EXPECT_EQ(ran, (std::vector<int>{0, 1}));

    // With time to spare the slice looks at the queue again after each item: the left-over 2 runs,
    // then the outer lambda, then the 9 it posted, all in one step.
    slice.SetTimeSlice(std::chrono::seconds(10));
    slice.Post([&] { slice.Post([&] { ran.push_back(9); }); });  // posted while the slice runs
    loop->Step(1.0 / 60);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 9}));
}

// The permit is a local of the coroutine frame, so it is given back both when the routine ends and
// when its frame is destroyed. The name is recorded only after the grant, which makes order the
// list of grants that were really resumed. The gate, the list and the flag are referred to, not
// copied, and must outlive the routine.
engine::Task<void> Holder(AsyncGate& gate, std::int64_t priority, std::vector<std::string>& order, std::string name,
                          bool* release) {
    auto permit = co_await gate.Acquire(priority);
    order.push_back(name);
    co_await engine::WaitUntil([release] { return *release; });
}

TEST_F(SchedulingTest, GateGrantsByPriorityThenArrivalAndTakesBackPermitsOfDestroyedFrames) {
    AsyncGate gate(1, slice);
    std::vector<std::string> order;
    bool release = false;
    // Declared after the gate, the list and the flag, so it is destroyed before the things its
    // routines refer to.
    engine::RoutineHost host;
    auto first = host.StartRoutine(Holder(gate, 0, order, "first", &release));
    host.StartRoutine(Holder(gate, 0, order, "low", &release));
    auto highA = host.StartRoutine(Holder(gate, 5, order, "highA", &release));
    host.StartRoutine(Holder(gate, 5, order, "highB", &release));
    EXPECT_EQ(order, (std::vector<std::string>{"first"}));

    // highA has to go before first does: as the oldest waiter of priority 5 it would otherwise
    // receive the permit. With it gone, highB passes low although low arrived earlier.
    host.StopRoutine(highA);  // waiting, destroyed: leaves the queue
    host.StopRoutine(first);  // holding: its permit goes to the best waiter
    release = true;
    loop->StepFrames(5);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "highB", "low"}));
    EXPECT_EQ(gate.freePermits(), 1);

    // A permit granted to a frame destroyed before it resumed comes back too.
    release = false;
    order.clear();
    host.StartRoutine(Holder(gate, 0, order, "holder", &release));
    auto granted = host.StartRoutine(Holder(gate, 0, order, "granted", &release));
    release = true;
    loop->Step(1.0 / 60);  // holder ends; granted is granted, its resume posted
    // Stopped between grant and resume, so its name is never recorded; the frames that follow run
    // the slice past the posted resume, which must not touch the dead frame.
    host.StopRoutine(granted);
    loop->StepFrames(3);
    EXPECT_EQ(order, (std::vector<std::string>{"holder"}));
    EXPECT_EQ(gate.freePermits(), 1);
}

TEST_F(SchedulingTest, WorkerResultsComeBackOnTheMainThread) {
    WorkerPool workers(2, slice);
    const auto mainThread = std::this_thread::get_id();
    std::thread::id ranOn, resumedOn;
    // The coroutine reaches its captures through the lambda object, so job must stay in scope
    // until the task has ended.
    auto job = [&]() -> engine::Task<int> {
        auto work = workers.Run([&] {
            ranOn = std::this_thread::get_id();
            return 42;
        });
        const int value = co_await work;
        resumedOn = std::this_thread::get_id();
        co_return value;
    };
    auto task = job();
    // The main thread reads ranOn only after completion, when the worker has finished writing it.
    ASSERT_TRUE(loop->StepUntil([&] { return task.IsCompleted(); }));
    EXPECT_EQ(task.Result(), 42);
    EXPECT_NE(ranOn, mainThread);
    EXPECT_EQ(resumedOn, mainThread);

    // The job starts without being awaited. Its exception counts as completion and is kept until
    // Result rethrows it on the main thread.
    auto failing = workers.Run([]() -> int { throw std::runtime_error("disk gone"); });
    ASSERT_TRUE(loop->StepUntil([&] { return failing.IsCompleted(); }));
    EXPECT_THROW(failing.Result(), std::runtime_error);
}

TEST_F(SchedulingTest, ASliceWithTimeToSpareWaitsForRunningJobsWithinItsOwnTime) {
    using Clock = OperationSlice::Clock;
    struct Row {
        const char* name;
        std::optional<std::chrono::seconds> spare;  // the frame's time until the next is due
        std::chrono::milliseconds timeSlice;
        bool jobHeld;    // the job ends only once the slice has returned
        bool doneInSlice;
    };
    // The job takes about 50 ms. Without a due time the slice does not wait for it; with 5 s spare
    // and a 10 s slice it waits those 50 ms; a held job is given up after the slice's 10 ms, far
    // short of the 5 s.
    const Row rows[] = {
        {"no schedule (manual clock): the work waits for the next frame", std::nullopt, std::chrono::milliseconds(20), false, false},
        {"time to spare: the job's work runs in this slice", std::chrono::seconds(5), std::chrono::milliseconds(10000), false, true},
        {"the slice's own time ends the wait", std::chrono::seconds(5), std::chrono::milliseconds(10), true, false},
    };
    WorkerPool workers(2, slice);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        slice.SetTimeSlice(row.timeSlice);
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        // Set beforehand, the value makes the worker's wait return at once; otherwise the job
        // blocks until the slice has returned.
        if (!row.jobHeld) release->set_value();
        auto job = [&]() -> engine::Task<int> {
            auto work = workers.Run([released] {
                released.wait();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));  // longer than the test takes to reach the slice
                return 7;
            });
            co_return co_await work;
        };
        auto task = job();
        std::optional<Clock::time_point> idleUntil;
        if (row.spare) idleUntil = Clock::now() + *row.spare;
        const auto waited = slice.RunSlice(idleUntil);
        EXPECT_EQ(task.IsCompleted(), row.doneInSlice);
        EXPECT_LT(waited, std::chrono::seconds(1));  // never the whole spare time: the work came, or the slice ended
        // Must come before the loop is stepped, or the worker stays blocked and the task never
        // completes.
        if (row.jobHeld) release->set_value();
        ASSERT_TRUE(loop->StepUntil([&] { return task.IsCompleted(); }));
        EXPECT_EQ(task.Result(), 7);
    }
}

}  // namespace

namespace {

// Takes the caller's own shared_ptr by reference, so the reset really drops the last owner; after
// it the frame may no longer touch the operation.
engine::Task<void> AwaitsThenDrops(std::shared_ptr<AsyncOperation>& owner, int& resumed) {
    co_await *owner;
    owner.reset();  // the last reference: the operation goes while it resumes its waiters
    ++resumed;
}

engine::Task<void> Awaits(AsyncOperation& operation, int& resumed) {
    co_await operation;
    ++resumed;
}

// A waiter may drop the last reference to the operation it waited for; the waiters after
// it still resume.
TEST_F(SchedulingTest, AWaiterMayDropTheOperationItWaitedFor) {
    auto owner = std::make_shared<AsyncOperation>();
    // A plain pointer adds no owner, so the reset inside the first waiter destroys the operation;
    // the pointer dangles once Succeed returns.
    AsyncOperation* operation = owner.get();
    operation->Start();
    int resumed = 0;
    auto first = AwaitsThenDrops(owner, resumed);
    auto second = Awaits(*operation, resumed);
    operation->Succeed();
    EXPECT_EQ(resumed, 2);
    EXPECT_FALSE(owner);
}

}  // namespace
