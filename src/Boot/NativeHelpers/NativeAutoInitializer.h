#pragma once
#include <string_view>

#include "engine/code/TypeRegistry.h"

namespace Ostrin::RunTime::Boot {

// Runs the static NativeInit of every type of the boot layer that carries
// NativeAutoInitAttribute, once, before the first scene loads.
class NativeAutoInitializer {
public:
    // Registers this type and hooks Init on the engine's moment before the first scene load.
    static void Install(engine::TypeRegistry& registry);

    // The scan over one library's types, in the order the library registered them: a
    // marked type without a static NativeInit is reported as a warning, a NativeInit that
    // throws as an error; either way the scan goes on.
    static void InitLibrary(const engine::TypeRegistry& registry, std::string_view library);

private:
    // The scan over the library that holds this type.
    static void Init();
};

}  // namespace Ostrin::RunTime::Boot
