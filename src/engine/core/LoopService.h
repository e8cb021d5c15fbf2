#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/FrameLoop.h"

namespace engine {

namespace detail {
// Held by the loop while a service is attached to it.
struct LoopServiceBinding {
    FrameLoop* loop = nullptr;
    std::vector<FrameLoop::SystemId> ids;
    std::function<void()> onEnded;
};
}  // namespace detail

// The one way a facility ties its life to frame loops (the scene, the tweens, the asset
// system, the request deadlines, the text view). Attach registers its per-frame systems
// on the loop that is current, and again on a later loop once the earlier one has ended.
// Destroying the service takes its systems off a loop that still runs. When the loop that
// carries it is destroyed, onLoopEnded runs from the loop's destructor: after the loop's
// routines are gone, before the work posted from other threads is dropped, with no frame
// loop current. onLoopEnded may destroy the service itself. Main thread.
class LoopService {
public:
    struct System {
        FrameOrder order;
        std::function<void()> run;
    };

    LoopService(std::vector<System> systems, std::function<void()> onLoopEnded = {});
    ~LoopService();
    LoopService(const LoopService&) = delete;
    LoopService& operator=(const LoopService&) = delete;

    // Registers the systems unless they run already. False when no frame loop runs.
    bool Attach();
    bool attached() const { return !binding_.expired(); }

private:
    std::vector<System> systems_;
    std::function<void()> onLoopEnded_;
    std::weak_ptr<detail::LoopServiceBinding> binding_;
};

}  // namespace engine
