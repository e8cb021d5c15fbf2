/*
 * Exercises how a coroutine task starts, suspends, finishes, fails and is destroyed. The helper
 * coroutines cover three shapes: one that never suspends, one that waits on a completion source,
 * and one that fails after a frame. Tests on a source drive progress by completing it, which
 * resumes waiters inside that call; tests on frames step the fixture's loop. The fixture's log
 * shows whether a failure nobody observed was reported, and how often.
 */
#include <stdexcept>

#include "engine/core/CompletionSource.h"
#include "engine/core/Task.h"
#include "engine/core/Wait.h"
#include "support/EngineTest.h"

using namespace engine;
using ostrin::test::EngineTest;

namespace {

class TaskTest : public EngineTest {};

Task<int> Immediate(int value, bool& ran) {
    ran = true;
    co_return value;
}

// Both parameters are references held in the coroutine frame, so the source and the trace must
// outlive the task. The trace tells how far the body got.
Task<int> AfterSource(CompletionSource<int>& source, std::vector<std::string>& trace) {
    trace.push_back("before");
    int v = co_await source;
    trace.push_back("after " + std::to_string(v));
    co_return v * 2;
}

// The wait puts the throw inside a later loop step, so the failure arises after the caller already
// holds the task.
Task<void> Throws() {
    co_await NextFrame();
    throw std::runtime_error("boom");
}

TEST_F(TaskTest, StartsEagerlyAndAnswersAtOnceWhenNothingSuspends) {
    bool ran = false;
    auto task = Immediate(7, ran);
    EXPECT_TRUE(ran);
    ASSERT_TRUE(task.IsCompleted());
    EXPECT_EQ(task.Result(), 7);
}

TEST_F(TaskTest, RunsToFirstSuspensionThenResumesWhenTheSourceCompletes) {
    CompletionSource<int> source;
    std::vector<std::string> trace;
    auto task = AfterSource(source, trace);
    EXPECT_EQ(trace, std::vector<std::string>{"before"});
    EXPECT_FALSE(task.IsCompleted());
    EXPECT_THROW(task.Result(), TaskNotCompleted);
    // Resumes the coroutine before returning, with no frame stepped: 21 arrives, "after 21" is
    // traced and 21 * 2 gives 42.
    source.TrySetResult(21);
    EXPECT_EQ(trace, (std::vector<std::string>{"before", "after 21"}));
    EXPECT_EQ(task.Result(), 42);
    EXPECT_FALSE(source.TrySetResult(1));
}

TEST_F(TaskTest, AwaitingAFinishedTaskGoesOnAtOnce) {
    bool ran = false;
    auto outer = [&]() -> Task<int> {
        auto inner = Immediate(5, ran);
        co_return co_await inner + 1;
    }();
    ASSERT_TRUE(outer.IsCompleted());
    EXPECT_EQ(outer.Result(), 6);
}

TEST_F(TaskTest, FailurePropagatesToTheAwaiter) {
    auto outer = []() -> Task<std::string> {
        try {
            co_await Throws();
        } catch (const std::runtime_error& e) {
            co_return std::string("caught ") + e.what();
        }
        co_return "no";
    }();
    loop->StepFrames(2);
    ASSERT_TRUE(outer.IsCompleted());
    EXPECT_EQ(outer.Result(), "caught boom");
    // Awaiting the failed task counts as observing it, so nothing is logged.
    EXPECT_EQ(log.Count(LogType::Exception), 0u);
}

TEST_F(TaskTest, DestroyingARunningTaskCancelsItAndEveryTaskItAwaits) {
    CompletionSource<int> source;
    std::vector<std::string> trace;
    {
        // The arguments are parameters, not captures: the lambda object dies at the end of this
        // statement, while the coroutine frame lives on.
        auto outer = [](CompletionSource<int>& source, std::vector<std::string>& trace) -> Task<int> {
            co_return co_await AfterSource(source, trace) + 1;
        }(source, trace);
        EXPECT_FALSE(outer.IsCompleted());
    }
    // Completing the source after its waiter was destroyed must not resume the dead frame, so the
    // trace stays at "before".
    source.TrySetResult(1);
    EXPECT_EQ(trace, std::vector<std::string>{"before"});
    loop->StepFrames(2);
    EXPECT_EQ(log.Count(LogType::Exception), 0u);
}

TEST_F(TaskTest, ASecondAwaitOfARunningTaskRaises) {
    CompletionSource<int> source;
    std::vector<std::string> trace;
    auto shared = AfterSource(source, trace);
    // Suspends on the shared task and becomes its one awaiter; the second await then fails at once
    // instead of replacing it.
    auto first = [](Task<int>& task) -> Task<int> { co_return co_await task; }(shared);
    auto second = [](Task<int>& task) -> Task<std::string> {
        try {
            co_await task;
        } catch (const std::logic_error& e) {
            co_return e.what();
        }
        co_return "no error";
    }(shared);
    ASSERT_TRUE(second.IsCompleted());
    EXPECT_NE(second.Result().find("awaited twice"), std::string::npos) << second.Result();
    source.TrySetResult(4);
    EXPECT_EQ(first.Result(), 8);  // the first awaiter is untouched
}

TEST_F(TaskTest, ForgottenFailureReachesTheLogExactlyOnce) {
    Throws().Forget();
    loop->StepFrames(5);
    EXPECT_EQ(log.Count(LogType::Exception, "boom"), 1u);
}

TEST_F(TaskTest, DroppedFailedTaskIsReportedOnceAndAwaitedOneNever) {
    { auto dropped = Throws(); loop->StepFrames(2); }
    EXPECT_EQ(log.Count(LogType::Exception, "boom"), 1u);
    auto task = Throws();
    loop->StepFrames(2);
    EXPECT_THROW(task.Result(), std::runtime_error);
    // Destroys the failed task. Result() already rethrew its exception, so the count stays at the
    // 1 left by the dropped task.
    task = Task<void>();
    EXPECT_EQ(log.Count(LogType::Exception, "boom"), 1u);
}

TEST_F(TaskTest, UnobservedHandlerReplacesTheLog) {
    int calls = 0;
    SetUnobservedFailureHandler([&](std::exception_ptr) { ++calls; });
    Throws().Forget();
    loop->StepFrames(2);
    // The handler captures a local by reference, so it is removed before that local goes out of
    // scope.
    SetUnobservedFailureHandler(nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log.Count(LogType::Exception), 0u);
}

TEST_F(TaskTest, CompletionSourceWakesEveryAwaiterAndCarriesFailures) {
    CompletionSource<void> source;
    int woken = 0;
    auto wake = [&]() -> Task<void> {
        co_await source;
        ++woken;
    };  // named: a coroutine lambda's captures live in the lambda object
    auto a = wake();
    auto b = source.GetTask();
    auto c = wake();
    source.TrySetResult();
    // Only the two wake() coroutines increment the counter; the task from GetTask() completes
    // without touching it.
    EXPECT_EQ(woken, 2);
    EXPECT_TRUE(b.IsCompleted());

    CompletionSource<int> failing;
    auto d = failing.GetTask();
    failing.TrySetException(std::make_exception_ptr(std::runtime_error("nope")));
    EXPECT_THROW(d.Result(), std::runtime_error);
}

TEST_F(TaskTest, DeepChainsOfSuspendedAwaitsCompleteWithoutOverflow) {
    CompletionSource<int> source;
    std::function<Task<int>(int)> chain = [&](int depth) -> Task<int> {
        if (depth == 0) co_return co_await source;
        // Each level adds 1 to the result below it, so 0 from the source becomes 2000 at the top.
        // One TrySetResult call has to finish all the nested tasks without using up the stack.
        co_return co_await chain(depth - 1) + 1;
    };
    auto top = chain(2000);
    source.TrySetResult(0);
    ASSERT_TRUE(top.IsCompleted());
    EXPECT_EQ(top.Result(), 2000);
}

TEST_F(TaskTest, TasksStillWaitingWhenTheLoopEndsAreDestroyedNotLeaked) {
    []() -> Task<void> { co_await Delay(1e9); }().Forget();
    {
        CompletionSource<int> never;
        auto waiting = never.GetTask();
    }
    // Ends the loop while the forgotten delay of 1e9 seconds is still pending, so its frame has to
    // be freed here.
    loop.reset();  // LeakSanitizer would report the frames otherwise
    SUCCEED();
}

}  // namespace
