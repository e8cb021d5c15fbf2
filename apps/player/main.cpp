// ostrin-player: runs the engine's frame loop in real time.
#include <cstdio>

#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/Task.h"
#include "engine/core/Wait.h"

namespace {

engine::Task<void> Countdown(int seconds) {
    for (int left = seconds; left > 0; --left) {
        engine::Log::Info("demo: " + std::to_string(left) + " s left, frame " +
                          std::to_string(engine::Time::frameCount()));
        co_await engine::Delay(1.0);
    }
    engine::FrameLoop::Current().Quit(0);
}

}  // namespace

int main() {
    engine::UnhandledExceptions::InstallTerminateHook();
    engine::FrameLoop loop(engine::FrameLoop::ClockMode::RealTime);
    engine::Log::Info("demo: the boot does not run end to end yet; running the frame loop for 3 s");
    loop.routines().StartRoutine(Countdown(3));
    return loop.Run(60);
}
