#pragma once
#include <functional>

namespace engine::detail {

// Runs a decoding job off the main thread, on the engine's worker threads. A job owns
// what it works on; it never refers to a player, which may be gone when it runs.
void RunVideoJob(std::function<void()> job);

}  // namespace engine::detail
