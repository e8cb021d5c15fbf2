#pragma once
#include <cstdint>

namespace Ostrin::RunTime::Boot {

// Length range of the random prefix in front of every bundle file.
class BundleEncryptConst {
public:
    static constexpr std::int32_t OffsetMin = 32;   // shortest prefix in bytes
    static constexpr std::int32_t OffsetMax = 128;  // longest prefix in bytes, included
};

}  // namespace Ostrin::RunTime::Boot
