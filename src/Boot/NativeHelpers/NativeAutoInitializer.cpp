/*
 * Looks up the marked types of one library in the type registry and calls their NativeInit.
 * Install does no scanning: it adds the listener, and the scan runs when the event fires, so types
 * that enter the global registry in between are included.
 */
#include "Boot/NativeHelpers/NativeAutoInitializer.h"

#include "Boot/BootLibrary.h"
#include "Boot/NativeHelpers/NativeAutoInitAttribute.h"
#include "engine/core/Log.h"
#include "engine/scene/SceneManager.h"

namespace Ostrin::RunTime::Boot {

void NativeAutoInitializer::Install(engine::TypeRegistry& registry) {
    registry.Register<NativeAutoInitializer>("Ostrin.RunTime.Boot.NativeAutoInitializer", std::string(BootLibrary::Name))
        .StaticMethod("Init", &Init);
    engine::SceneManager::beforeFirstSceneLoad().AddListener(&Init);
}

void NativeAutoInitializer::Init() {
    const engine::TypeRegistry& registry = engine::TypeRegistry::Global();
    // The library to scan is read from this type's own entry in the global registry; without that
    // entry nothing is scanned.
    if (const engine::TypeInfo* self = registry.Find<NativeAutoInitializer>()) InitLibrary(registry, self->library());
}

void NativeAutoInitializer::InitLibrary(const engine::TypeRegistry& registry, std::string_view library) {
    for (const engine::TypeInfo* type : registry.TypesOf(library)) {
        if (!type->HasAttribute<NativeAutoInitAttribute>()) continue;
        const auto* nativeInit = type->FindStaticMethod("NativeInit");
        if (!nativeInit) {
            engine::Log::Warning("[NativeAutoInitializer] " + type->fullName() + " 标记了 [NativeAutoInit] 但未找到 NativeInit() 方法");
            continue;
        }
        try {
            (*nativeInit)();
        } catch (...) {
            // std::current_exception() is null outside a handler, so the description has to be
            // built here. catch (...) also takes thrown objects that do not derive from
            // std::exception.
            engine::Log::Error("[NativeAutoInitializer] " + type->fullName() + ".NativeInit() 执行失败: " +
                               engine::DescribeException(std::current_exception()));
        }
    }
}

}  // namespace Ostrin::RunTime::Boot
