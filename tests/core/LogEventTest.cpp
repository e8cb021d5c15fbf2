/*
 * Checks how log messages, uncaught exceptions and events reach their listeners, and on which
 * thread. Ordinary message hooks run on the main thread, so messages from a worker wait until the
 * loop steps or the main thread logs; threaded hooks and exception handlers run at once on the
 * thread that raised them. The tests join each worker before looking at the results, which fixes
 * the order of events and makes the workers' writes visible.
 */
#include <mutex>
#include <thread>

#include "engine/core/Event.h"
#include "engine/core/Log.h"
#include "support/EngineTest.h"

using namespace engine;
using ostrin::test::EngineTest;

namespace {

class LogEventTest : public EngineTest {};

TEST_F(LogEventTest, HookReceivesTextStackAndKind) {
    // Keeps only whether there was a stack, not its text, which differs between builds.
    std::vector<std::tuple<std::string, bool, LogType>> seen;
    auto id = Log::AddMessageHook([&](const std::string& text, const std::string& stack, LogType type) {
        seen.emplace_back(text, !stack.empty(), type);
    });
    Log::Info("hello");
    Log::Warning("careful");
    Log::Error("broken");
    Log::Exception(std::make_exception_ptr(std::runtime_error("thrown")));
    Log::RemoveMessageHook(id);
    Log::Info("unheard");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], std::make_tuple(std::string("hello"), false, LogType::Log));
    EXPECT_EQ(std::get<2>(seen[1]), LogType::Warning);
    EXPECT_EQ(std::get<2>(seen[2]), LogType::Error);
    EXPECT_TRUE(std::get<1>(seen[2]));
    EXPECT_EQ(std::get<0>(seen[3]), "thrown");
    EXPECT_EQ(std::get<2>(seen[3]), LogType::Exception);
    // The numbers are part of the contract, so reordering the enumerators fails here.
    EXPECT_EQ(int(LogType::Error), 0);
    EXPECT_EQ(int(LogType::Assert), 1);
    EXPECT_EQ(int(LogType::Warning), 2);
    EXPECT_EQ(int(LogType::Log), 3);
    EXPECT_EQ(int(LogType::Exception), 4);
}

TEST_F(LogEventTest, MessagesFromOtherThreadsReachTheHookOnTheMainThreadInOrder) {
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::string> seen, threaded;
    bool offMainThread = false;
    auto id = Log::AddMessageHook([&](const std::string& text, const std::string&, LogType) {
        // Accumulates, so a single call on a wrong thread stays visible to the end.
        offMainThread |= std::this_thread::get_id() != mainThread;
        seen.push_back(text);
    });
    // The threaded hook runs on whichever thread logs, so its list needs a lock.
    std::mutex threadedMutex;
    auto threadedId = Log::AddThreadedMessageHook([&](const std::string& text, const std::string&, LogType) {
        std::lock_guard lock(threadedMutex);
        threaded.push_back(text);
    });
    std::thread([] {
        Log::Info("worker 1");
        Log::Warning("worker 2");
    }).join();
    EXPECT_TRUE(seen.empty());  // waiting for the main thread
    EXPECT_EQ(threaded, (std::vector<std::string>{"worker 1", "worker 2"}));
    // Stepping the loop delivers the two waiting messages before the third is logged.
    loop->Step(0.01);
    std::thread([] { Log::Info("worker 3"); }).join();
    Log::Info("main");  // takes the waiting message along, ahead of itself
    Log::RemoveMessageHook(id);
    Log::RemoveThreadedMessageHook(threadedId);
    EXPECT_FALSE(offMainThread);
    EXPECT_EQ(seen, (std::vector<std::string>{"worker 1", "worker 2", "worker 3", "main"}));
    EXPECT_EQ(threaded.size(), 4u);
}

TEST_F(LogEventTest, ExceptionsEscapingAWorkerThreadReachTheHandlerWithTheObject) {
    std::string seen;
    auto id = UnhandledExceptions::AddHandler([&](std::exception_ptr e) { seen = DescribeException(e); });
    // Guard catches what the job throws and passes it to the handlers; without it the exception
    // would leave the thread function and end the process.
    std::thread([] { UnhandledExceptions::Guard([] { throw std::out_of_range("worker"); }); }).join();
    UnhandledExceptions::RemoveHandler(id);
    EXPECT_EQ(seen, "worker");  // on the raising thread, at once
    EXPECT_EQ(log.Count(LogType::Exception, "worker"), 0u);
    loop->Step(0.01);  // the log message reaches the main thread's hooks
    EXPECT_EQ(log.Count(LogType::Exception, "worker"), 1u);
}

TEST_F(LogEventTest, EventListenersAddRemoveAndRemoveAll) {
    Event<int> event;
    std::vector<std::string> calls;
    // Declared ahead of the first listener, which captures it by reference and reads it only when
    // called, after the second listener's id has been stored.
    Event<int>::ListenerId second = 0;
    event.AddListener([&](int v) {
        calls.push_back("a" + std::to_string(v));
        event.RemoveListener(second);  // removed during the call: not called
    });
    second = event.AddListener([&](int v) { calls.push_back("b" + std::to_string(v)); });
    event.Invoke(1);
    event.AddListener([&](int v) { calls.push_back("c" + std::to_string(v)); });
    // The first listener again removes an id that is already gone, which has no effect. The round
    // adds "a2" and "c2".
    event.Invoke(2);
    event.RemoveAllListeners();
    event.Invoke(3);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "a2", "c2"}));
}

}  // namespace
