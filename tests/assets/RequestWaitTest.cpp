// The package manager's request wait: it lives in its caller's await chain.
#include <gtest/gtest.h>

#include "engine/assets/RequestWait.h"
#include "support/EngineTest.h"
#include "loopback/LoopbackServer.h"

using namespace engine;
using namespace engine::assets;
using ostrin::loopback::LoopbackServer;

namespace {

class RequestWaitTest : public ostrin::test::EngineTest {};

TEST_F(RequestWaitTest, ACancelledCallerAbortsItsRequest) {
    LoopbackServer server;
    // Answers late, then slowly: the server notices when the client goes away.
    server.Serve("/slow", std::string(1 << 20, 'x'), {.delaySeconds = 0.2, .dripBytes = 64, .dripIntervalSeconds = 0.01});
    auto request = MakeGet(server.Url("/slow"), 0, 2 << 20);
    {
        auto caller = SendAndAwait(request);
        ASSERT_TRUE(loop->StepUntil([&] { return server.RequestCount("/slow") == 1; }, 1.0 / 60, std::chrono::seconds(10)));
    }
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->error(), "Request aborted");
    EXPECT_TRUE(loop->StepUntil([&] { return server.AbortedCount("/slow") == 1; }, 1.0 / 60, std::chrono::seconds(10)))
        << "the server never saw the connection closed";
}

TEST_F(RequestWaitTest, AnswersWhyARequestCouldNotBeSentOrWaitsForItsEnd) {
    LoopbackServer server;
    server.Serve("/a.txt", "hello");
    auto unsendable = SendAndAwait(MakeGet("ftp://127.0.0.1/a.txt", 5, 100));
    // The clock stands still: no time-out can end the request before its answer.
    ASSERT_TRUE(loop->StepUntil([&] { return unsendable.IsCompleted(); }, 0.0));
    EXPECT_TRUE(unsendable.Result().has_value());

    auto request = MakeGet(server.Url("/a.txt"), 5, 100);
    auto sending = SendAndAwait(request);
    ASSERT_TRUE(loop->StepUntil([&] { return sending.IsCompleted(); }, 0.0));
    EXPECT_FALSE(sending.Result().has_value());
    EXPECT_EQ(request->text(), "hello");
}

}  // namespace
