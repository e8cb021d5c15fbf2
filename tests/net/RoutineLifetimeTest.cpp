// A component destroyed while its routine awaits a child task: the whole chain goes,
// whatever the child waits for, and nothing resumes into the component.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/core/CompletionSource.h"
#include "engine/core/Task.h"
#include "engine/core/Wait.h"
#include "engine/net/WebRequest.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "engine/tween/Tween.h"
#include "support/EngineTest.h"
#include "loopback/LoopbackServer.h"

using namespace engine;
using ostrin::loopback::Fault;
using ostrin::loopback::LoopbackServer;

namespace {

// Counters for one case. They belong to the test body and not to a coroutine frame, so they can
// still be read once the frames are gone.
struct Trace {
    int childFramesDestroyed = 0;
    int childResumed = 0;
    int routineResumed = 0;
};

struct FrameGuard {
    // Held by a local of the child's frame, so the destructor runs when that frame goes, whether
    // the child finished or was cut off. childResumed tells the two apart.
    Trace* trace;
    ~FrameGuard() { ++trace->childFramesDestroyed; }
};

// What the child task waits for, started inside it.
using Wait = std::function<Task<void>()>;

class Awaiting : public Component {
public:
    void Begin(Trace& trace, Wait wait) { StartRoutine(Run(trace, std::move(wait))); }

private:
    // The by-value wait keeps the closure in this frame. A lambda coroutine reads its captures
    // through its closure, so if the function died earlier, the running wait would be left with
    // dangling captures.
    static Task<void> Child(Trace& trace, Wait wait) {
        FrameGuard guard{&trace};
        auto waiting = wait();
        co_await waiting;
        ++trace.childResumed;
    }
    Task<void> Run(Trace& trace, Wait wait) {
        co_await Child(trace, std::move(wait));
        ++trace.routineResumed;
        touched_ = true;  // would write into a destroyed component
    }
    bool touched_ = false;
};

class RoutineLifetimeTest : public ostrin::test::EngineTest {};

TEST_F(RoutineLifetimeTest, DestroyingTheComponentDestroysTheChainWhateverItAwaits) {
    LoopbackServer server;
    // Answers late, then slowly: the server notices when the client goes away.
    server.Serve("/slow", std::string(1 << 20, 'x'), {.delaySeconds = 0.2, .dripBytes = 64, .dripIntervalSeconds = 0.01});
    GameObject& target = GameObject::Create("tweened");
    CompletionSource<int> source;

    struct Case {
        const char* name;
        Wait wait;
        std::function<void()> finishTheWait;  // after the component is gone
    };
    const Case cases[] = {
        {"web request",
         [&]() -> Task<void> {
             auto request = WebRequest::Get(server.Url("/slow"));
             auto operation = request->SendWebRequest();
             co_await operation;
         },
         [&] {
             // The 1 MiB body in 64-byte pieces every 0.01 s needs about 164 s, so it cannot have
             // run to its end within the 10 s allowed here.
             EXPECT_TRUE(loop->StepUntil([&] { return server.AbortedCount("/slow") == 1; }, 1.0 / 60,
                                         std::chrono::seconds(10)))
                 << "the server never saw the connection closed";
         }},
        {"delay", []() -> Task<void> { co_await Delay(2.0); }, [&] { loop->StepFrames(180); }},
        {"tween",
         [&]() -> Task<void> {
             auto tween = StartTween(target, 0, 1, 1.0, [](float) {});
             co_await tween;
         },
         [&] { loop->StepFrames(90); }},
        {"completion source",
         [&]() -> Task<void> {
             auto value = source.GetTask();
             co_await value;
         },
         [&] { source.TrySetResult(7); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Trace trace;
        GameObject& object = GameObject::Create("awaiting");
        object.AddComponent<Awaiting>().Begin(trace, c.wait);
        // The server must hold the request before the component goes, or there would be no
        // connection for it to see closed.
        if (std::string(c.name) == "web request") {
            ASSERT_TRUE(loop->StepUntil([&] { return server.RequestCount("/slow") == 1; }, 1.0 / 60,
                                        std::chrono::seconds(10)));
        }
        loop->StepFrames(3);
        Object::DestroyImmediate(&object);
        // Checked before finishTheWait, so the frame must have gone with DestroyImmediate and not
        // through a wait that ended later.
        EXPECT_EQ(trace.childFramesDestroyed, 1);
        // The awaited event now comes with nobody left to resume. At 60 frames a second the delay
        // gets 3 s against its 2.0 s, and the tween 1.5 s against its 1.0 s.
        c.finishTheWait();
        loop->StepFrames(3);
        EXPECT_EQ(trace.childResumed, 0);
        EXPECT_EQ(trace.routineResumed, 0);
    }
}

}  // namespace
