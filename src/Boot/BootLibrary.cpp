/*
 * Enters the boot layer's types, components and debug options into the engine's global registries,
 * behind a flag that also holds back concurrent callers until the first has finished.
 */
#include "Boot/BootLibrary.h"

#include <mutex>

#include "Boot/BootTextLink.h"
#include "Boot/Booter.h"
#include "Boot/NativeHelpers/GridFlatIndexUtil.h"
#include "Boot/NativeHelpers/NativeAutoInitializer.h"
#include "DebugOptions/DebugOptions.h"
#include "engine/scene/ComponentRegistry.h"

namespace Ostrin::RunTime::Boot {

void BootLibrary::Register() {
    static std::once_flag registered;
    // If a registration throws, the flag stays unset and the next call runs the list again from
    // its start.
    std::call_once(registered, [] {
        engine::TypeRegistry& types = engine::TypeRegistry::Global();
        NativeAutoInitializer::Install(types);
        GridFlatIndexUtil::RegisterType(types);
        engine::ComponentRegistry::Register<Booter>("Booter");
        engine::ComponentRegistry::Register<BootTextLink>("BootTextLink");
        engine::DebugConsole::Instance().UseOptionsContainer<DebugOptions>();
    });
}

}  // namespace Ostrin::RunTime::Boot
