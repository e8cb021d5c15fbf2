#pragma once
#include <chrono>

namespace engine {

// The wall-clock time ("now"). On a manual frame loop it advances with the loop's real
// time, from a fixed instant, so that code measuring wall-clock intervals runs on the
// test's clock; otherwise it is the system clock. Main thread.
std::chrono::system_clock::time_point WallClockNow();

}  // namespace engine
