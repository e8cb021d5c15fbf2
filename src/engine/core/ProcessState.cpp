#include "engine/core/ProcessState.h"

#include <mutex>
#include <stdexcept>
#include <vector>

#include "engine/core/FrameLoop.h"

namespace engine {
namespace {
// A single instance may first be made on any thread (a setting first read on the
// network thread), so registering takes the lock.
std::mutex mutex;
std::vector<std::function<void()>>& resets() {
    static std::vector<std::function<void()>> registered;
    return registered;
}
}  // namespace

void RegisterProcessReset(std::function<void()> reset) {
    std::lock_guard lock(mutex);
    resets().push_back(std::move(reset));
}

void ResetProcessState() {
    if (FrameLoop::TryCurrent()) throw std::logic_error("process state is reset only while no frame loop runs");
    // A reset may make an instance that registers again: run a snapshot.
    std::vector<std::function<void()>> snapshot;
    {
        std::lock_guard lock(mutex);
        snapshot = resets();
    }
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) (*it)();
}

}  // namespace engine
