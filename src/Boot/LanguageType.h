#pragma once
#include <cstdint>

namespace Ostrin::RunTime::Boot {

// Languages of the boot texts; CHS is the default.
enum class LanguageType : std::int32_t { CHS = 0, CHT = 1, EN = 2 };

}  // namespace Ostrin::RunTime::Boot
