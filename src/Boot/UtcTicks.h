#pragma once
#include <cstdint>

namespace Ostrin::RunTime::Boot {

// The current UTC time in 100 ns units since 0001-01-01 00:00: the cache-busting stamp
// that CDN addresses carry as "?v=".
std::int64_t UtcTicks();

}  // namespace Ostrin::RunTime::Boot
