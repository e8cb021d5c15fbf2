#pragma once
#include <cstdint>

namespace Ostrin::RunTime::Boot {

// The boot window's phases, in the order of the opening.
enum class BootPhase : std::int32_t {
    CG = 0,       // opening video
    Logo = 1,     // logo
    Health = 2,   // health notice
    Version = 3,  // opening over: the default page is shown and the boot goes on
};

}  // namespace Ostrin::RunTime::Boot
