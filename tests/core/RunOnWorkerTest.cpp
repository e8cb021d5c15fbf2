/*
 * Checks RunOnWorker, which runs a job on another thread and gives its result or exception to a
 * task that resumes on the main thread. The awaiting side may vanish first, because its routine is
 * stopped or its whole loop is destroyed, and then nothing resumes and the result is dropped.
 * Those tests hold the job back with a release flag, so that the order is certain. What the worker
 * shares with the test is held by shared pointers, since the job can outlive the frame that
 * started it.
 */
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/core/RoutineHost.h"
#include "engine/core/RunOnWorker.h"
#include "support/EngineTest.h"

using namespace engine;
using ostrin::test::EngineTest;

namespace {

class RunOnWorkerTest : public EngineTest {};

TEST_F(RunOnWorkerTest, TheJobRunsOffTheMainThreadAndTheTaskResumesOnIt) {
    const auto mainThread = std::this_thread::get_id();
    bool resumedOnMain = false;
    // State comes in as parameters, not captures: captures live in the lambda object, a temporary
    // gone after this statement, while parameters are kept in the coroutine's frame.
    auto task = [](std::thread::id mainThread, bool& resumedOnMain) -> Task<std::string> {
        auto job = RunOnWorker([mainThread] {
            // Thrown inside the job, this would surface at task.Result() below and fail the test.
            if (std::this_thread::get_id() == mainThread) throw std::logic_error("ran on the main thread");
            return std::make_unique<std::string>("done");  // move-only results pass through
        });
        auto text = co_await job;
        resumedOnMain = std::this_thread::get_id() == mainThread;
        co_return *text;
    }(mainThread, resumedOnMain);
    ASSERT_TRUE(loop->StepUntil([&] { return task.IsCompleted(); }));
    EXPECT_EQ(task.Result(), "done");
    EXPECT_TRUE(resumedOnMain);
}

TEST_F(RunOnWorkerTest, AJobsExceptionIsRaisedByTheTask) {
    auto task = RunOnWorker([] { throw std::runtime_error("disk on fire"); });
    ASSERT_TRUE(loop->StepUntil([&] { return task.IsCompleted(); }));
    // The inner try checks the message and rethrows, so that the outer macro can still check the
    // type.
    EXPECT_THROW(
        try { task.Result(); } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "disk on fire");
            throw;
        },
        std::runtime_error);
}

TEST_F(RunOnWorkerTest, AFrameStoppedWhileTheJobRunsNeverResumesAndTheResultIsDropped) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    int resumed = 0;
    RoutineHost host;
    auto handle = host.StartRoutine([](std::shared_ptr<std::atomic<bool>> release,
                                       std::shared_ptr<std::atomic<bool>> finished, int& resumed) -> Task<void> {
        auto job = RunOnWorker([release, finished] {
            while (!*release) std::this_thread::yield();
            *finished = true;
            return std::make_shared<int>(42);  // dropped by whoever lets go last
        });
        co_await job;
        ++resumed;
    }(release, finished, resumed));
    // Release is still false, so the job cannot have finished and the routine is stopped while it
    // waits.
    host.StopRoutine(handle);
    *release = true;
    ASSERT_TRUE(loop->StepUntil([&] { return finished->load(); }));
    // Gives a resumption that was wrongly queued the frames it would need to show itself.
    loop->StepFrames(5);
    EXPECT_EQ(resumed, 0);
}

}  // namespace

namespace {

TEST(RunOnWorkerLoopTest, AJobThatOutlivesItsLoopDropsItsResultSafely) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto made = std::make_shared<std::atomic<bool>>(false);
    // A weak pointer watches the job's result without keeping it alive, so its expiry proves that
    // the last owner let go.
    auto result = std::make_shared<std::weak_ptr<std::string>>();
    bool resumed = false;
    {
        // The test makes its own loop here so that it can destroy it while the job is still
        // running.
        FrameLoop loop;
        loop.routines().StartRoutine([](auto release, auto made, auto result, bool& resumed) -> Task<void> {
            auto job = RunOnWorker([release, made, result] {
                while (!*release) std::this_thread::yield();
                // The weak pointer is written before made is set, and the test reads it only once
                // made is true, so the two threads never use it at the same time.
                auto text = std::make_shared<std::string>("late");
                *result = text;
                *made = true;
                return text;
            });
            co_await job;
            resumed = true;  // never: the loop and this routine are gone
        }(release, made, result, resumed));
        loop.StepFrames(2);
    }
    *release = true;
    // The job hands its result to a loop that is gone: it is dropped on the worker.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(*made && result->expired()) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // Made is needed as well, because a weak pointer that was never assigned also counts as
    // expired.
    EXPECT_TRUE(*made && result->expired());
    EXPECT_FALSE(resumed);
}

}  // namespace
