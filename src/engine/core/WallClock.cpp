/*
 * Answers the system time, unless the current frame loop is in manual mode; then the time is a
 * fixed start plus the loop's own real time.
 */
#include "engine/core/WallClock.h"

#include "engine/core/FrameLoop.h"

namespace engine {

std::chrono::system_clock::time_point WallClockNow() {
    const FrameLoop* loop = FrameLoop::TryCurrent();
    if (!loop || loop->clockMode() != FrameLoop::ClockMode::Manual) return std::chrono::system_clock::now();
    // 1 January 2026, 00:00 UTC: any fixed instant serves, only intervals are measured.
    constexpr std::chrono::sys_seconds kManualStart{std::chrono::seconds(1767225600)};
    // The cast truncates fractional seconds to the system clock's tick.
    const auto sinceStart = std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(loop->realtimeSinceStartup()));
    return kManualStart + sinceStart;
}

}  // namespace engine
