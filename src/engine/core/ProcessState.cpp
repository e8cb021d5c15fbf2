#include "engine/core/ProcessState.h"

#include <stdexcept>
#include <vector>

#include "engine/core/FrameLoop.h"

namespace engine {
namespace {
std::vector<std::function<void()>>& resets() {
    static std::vector<std::function<void()>> registered;
    return registered;
}
}  // namespace

void RegisterProcessReset(std::function<void()> reset) { resets().push_back(std::move(reset)); }

void ResetProcessState() {
    if (FrameLoop::TryCurrent()) throw std::logic_error("process state is reset only while no frame loop runs");
    // A reset may make an instance that registers again: run a snapshot.
    const auto snapshot = resets();
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) (*it)();
}

}  // namespace engine
