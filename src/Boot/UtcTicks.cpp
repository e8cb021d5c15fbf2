/*
 * Shifts the system clock's time from the Unix epoch to a count that starts at year 1.
 */
#include "Boot/UtcTicks.h"

#include <chrono>

namespace Ostrin::RunTime::Boot {

std::int64_t UtcTicks() {
    constexpr std::int64_t ticksAtUnixEpoch = 621355968000000000;
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    // One second after the Unix epoch gives 621355968010000000.
    return ticksAtUnixEpoch + std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 100;
}

}  // namespace Ostrin::RunTime::Boot
