/*
 * Registers two process resets and checks that the later one runs first, and that resetting throws
 * while a FrameLoop exists.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/FrameLoop.h"
#include "engine/core/ProcessState.h"

using namespace engine;

namespace {

TEST(ProcessStateTest, ResetsRunLastRegisteredFirstAndNeverUnderARunningLoop) {
    // Static so that the lambdas need no capture and the string outlives the test, as the
    // registered resets do.
    static std::string order;
    order.clear();
    RegisterProcessReset([] { order += "a"; });
    RegisterProcessReset([] { order += "b"; });
    ResetProcessState();
    EXPECT_EQ(order.substr(0, 2), "ba");
    {
        FrameLoop loop;
        EXPECT_THROW(ResetProcessState(), std::logic_error);
    }
}

}  // namespace
