#pragma once
#include <string_view>

namespace Ostrin::RunTime::Boot {

// The boot layer as a library of the host: what it registers when it starts.
class BootLibrary {
public:
    // The library the boot layer's types belong to in the type registry.
    static constexpr std::string_view Name = "Ostrin.RunTime.Boot";

    // Registers the boot layer's types (type registry, component types) and hooks its
    // start-up work on the engine: the native helpers' scan before the first scene loads,
    // the debug options container once a scene has loaded. Once per process; later calls
    // do nothing. The host calls it before it loads the boot scene.
    static void Register();
};

}  // namespace Ostrin::RunTime::Boot
