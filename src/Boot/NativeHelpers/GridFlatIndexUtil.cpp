/*
 * Turns a cell coordinate into a flat index and makes that function reachable through a stored
 * function pointer. RegisterType marks the type so that the start-up scan finds NativeInit,
 * NativeInit stores the address of Compute, and Execute calls through it, so Execute depends on
 * the scan having run.
 */
#include "Boot/NativeHelpers/GridFlatIndexUtil.h"

#include <stdexcept>

#include "Boot/BootLibrary.h"
#include "Boot/NativeHelpers/NativeAutoInitAttribute.h"
#include "engine/core/ProcessState.h"

namespace Ostrin::RunTime::Boot {

void GridFlatIndexUtil::RegisterType(engine::TypeRegistry& registry) {
    registry.Register<GridFlatIndexUtil>("Ostrin.RunTime.Boot.GridFlatIndexUtil", std::string(BootLibrary::Name))
        .Attribute<NativeAutoInitAttribute>()
        .StaticMethod("NativeInit", &NativeInit);
}

// The host's code is compiled to native code already: the entry point is Compute itself.
void GridFlatIndexUtil::NativeInit() {
    // A static's initializer runs once, so repeated NativeInit calls add no second reset hook.
    // After a reset the pointer is null again and Execute throws until NativeInit has run once
    // more.
    static const bool registered = (engine::RegisterProcessReset([] {
                                        _funcPtr = nullptr;
                                        _initialized = false;
                                    }),
                                    true);
    (void)registered;
    _funcPtr = &Compute;
    _initialized = true;
}

std::int32_t GridFlatIndexUtil::Compute(std::int32_t cx, std::int32_t cy, std::int32_t cz, std::int32_t minX,
                                        std::int32_t minY, std::int32_t minZ, std::int32_t strideX, std::int32_t strideY) {
    using U = std::uint32_t;  // unsigned: wrapping is defined there
    // Minimum (1, 1, 1), strides 100 and 10, cell (2, 3, 4): 1 * 100 + 2 * 10 + 3 = 123. A z one
    // below minZ, with x and y at their minimum, comes out as -1.
    const U index = (U(cx) - U(minX)) * U(strideX) + (U(cy) - U(minY)) * U(strideY) + (U(cz) - U(minZ));
    return static_cast<std::int32_t>(index);
}

std::int32_t GridFlatIndexUtil::Execute(std::int32_t cx, std::int32_t cy, std::int32_t cz, std::int32_t minX,
                                        std::int32_t minY, std::int32_t minZ, std::int32_t strideX, std::int32_t strideY) {
    if (!_funcPtr) throw std::logic_error("GridFlatIndexUtil.Execute: NativeInit has not run");
    return _funcPtr(cx, cy, cz, minX, minY, minZ, strideX, strideY);
}

}  // namespace Ostrin::RunTime::Boot
