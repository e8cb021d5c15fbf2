#pragma once
#include <cstdint>

#include "engine/code/TypeRegistry.h"

namespace ostrin::test {
struct BootTestAccess;
}

namespace Ostrin::RunTime::Boot {

extern "C" {
// The native entry point of the flat index, with the platform's C calling convention.
typedef std::int32_t (*FlatIndexFunc)(std::int32_t cx, std::int32_t cy, std::int32_t cz, std::int32_t minX,
                                      std::int32_t minY, std::int32_t minZ, std::int32_t strideX, std::int32_t strideY);
}

// The flat index of a cell of a 3D grid box: (cx - minX) x strideX + (cy - minY) x strideY
// + (cz - minZ), in 32-bit arithmetic that wraps around; z varies fastest. No bounds check.
class GridFlatIndexUtil {
public:
    // Registers the type, marked for the start-up scan that calls NativeInit.
    static void RegisterType(engine::TypeRegistry& registry);

    // Takes the native entry point of Compute. Calling it again takes it again.
    static void NativeInit();
    static std::int32_t Compute(std::int32_t cx, std::int32_t cy, std::int32_t cz, std::int32_t minX, std::int32_t minY,
                                std::int32_t minZ, std::int32_t strideX, std::int32_t strideY);
    // Compute through the entry point that NativeInit took; before NativeInit it throws
    // std::logic_error.
    static std::int32_t Execute(std::int32_t cx, std::int32_t cy, std::int32_t cz, std::int32_t minX, std::int32_t minY,
                                std::int32_t minZ, std::int32_t strideX, std::int32_t strideY);

private:
    friend struct ostrin::test::BootTestAccess;
    static inline FlatIndexFunc _funcPtr = nullptr;
    static inline bool _initialized = false;
};

}  // namespace Ostrin::RunTime::Boot
