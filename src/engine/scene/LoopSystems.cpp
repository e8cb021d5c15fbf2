/*
 * Ties a set of systems to the current frame loop. Each callback on the loop shares ownership of a
 * Binding and LoopSystems holds it weakly, so attached() turns false once the loop drops the
 * callbacks.
 */
#include "engine/scene/LoopSystems.h"

#include "engine/core/Log.h"

namespace engine {

LoopSystems::Binding::~Binding() {
    // Runs inside the loop's destructor: nothing may escape.
    try {
        if (onEnded) onEnded();
    } catch (...) {
        Log::Exception(std::current_exception());
    }
}

LoopSystems::LoopSystems(std::vector<System> systems, std::function<void()> onLoopEnded)
    : systems_(std::move(systems)), onLoopEnded_(std::move(onLoopEnded)) {}

LoopSystems::~LoopSystems() {
    // A live binding means its loop is alive too.
    if (auto binding = binding_.lock()) {
        // Removal from here is not the end of the loop, so onEnded must not fire when the binding
        // goes.
        binding->onEnded = nullptr;
        for (auto id : binding->ids) binding->loop->RemoveSystem(id);
    }
}

bool LoopSystems::Attach() {
    if (attached()) return true;
    FrameLoop* loop = FrameLoop::TryCurrent();
    if (!loop) return false;
    auto binding = std::make_shared<Binding>();
    binding->loop = loop;
    binding->onEnded = onLoopEnded_;
    for (const System& system : systems_) {
        // run points into systems_, so that vector must not change while attached.
        binding->ids.push_back(loop->AddSystem(system.phase, system.order, [binding, run = &system.run] { (*run)(); }));
    }
    binding_ = binding;
    return true;
}

}  // namespace engine
