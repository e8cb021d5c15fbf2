#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/FrameLoop.h"

namespace engine {

// Per-frame systems of a facility that may outlive a frame loop (the scene, the tweens,
// the text view): Attach registers them on the loop that is current, and again on a
// later loop once the earlier one has ended. When the loop that carries them is
// destroyed, onLoopEnded runs from its destructor; no frame loop is current then.
class LoopSystems {
public:
    struct System {
        FramePhase phase;
        int order;
        std::function<void()> run;
    };

    LoopSystems(std::vector<System> systems, std::function<void()> onLoopEnded = {});
    // Takes the systems off a loop that still runs.
    ~LoopSystems();
    LoopSystems(const LoopSystems&) = delete;
    LoopSystems& operator=(const LoopSystems&) = delete;

    // Registers the systems unless they run already. False when no frame loop runs.
    bool Attach();
    bool attached() const { return !binding_.expired(); }

private:
    // Shared by the systems on the loop: it goes when the loop drops them.
    struct Binding {
        FrameLoop* loop = nullptr;
        std::vector<FrameLoop::SystemId> ids;
        std::function<void()> onEnded;
        ~Binding();
    };

    std::vector<System> systems_;
    std::function<void()> onLoopEnded_;
    std::weak_ptr<Binding> binding_;
};

}  // namespace engine
