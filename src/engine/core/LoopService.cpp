/*
 * Puts a service's systems on the current frame loop and takes them off again. Attach hands the
 * loop the strong reference to a binding and keeps a weak one, so attached() turns false once that
 * binding is gone.
 */
#include "engine/core/LoopService.h"

namespace engine {

LoopService::LoopService(std::vector<System> systems, std::function<void()> onLoopEnded)
    : systems_(std::move(systems)), onLoopEnded_(std::move(onLoopEnded)) {}

LoopService::~LoopService() {
    // A live binding means its loop is alive too.
    if (auto binding = binding_.lock()) binding->loop->DetachService(*binding);
}

bool LoopService::Attach() {
    if (attached()) return true;
    FrameLoop* loop = FrameLoop::TryCurrent();
    if (!loop) return false;
    auto binding = std::make_shared<detail::LoopServiceBinding>();
    binding->loop = loop;
    binding->onEnded = onLoopEnded_;
    for (const System& system : systems_) {
        // Points into systems_, which never changes after construction, so the pointer holds until
        // the destructor detaches.
        binding->ids.push_back(loop->AddSystem(system.order, [run = &system.run] { (*run)(); }));
    }
    binding_ = binding;
    loop->AttachService(std::move(binding));
    return true;
}

}  // namespace engine
