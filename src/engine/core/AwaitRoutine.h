#pragma once
#include <exception>
#include <utility>

#include "engine/core/CompletionSource.h"
#include "engine/core/RoutineHost.h"
#include "engine/core/Task.h"

namespace engine {

namespace detail {
inline Task<void> RelayEnd(Task<void> routine, CompletionSource<void> done) {
    try {
        co_await routine;
        done.TrySetResult();
    } catch (...) {
        done.TrySetException(std::current_exception());
    }
}
}  // namespace detail

// Runs the task as a routine of the host and waits for its end; a failure of the
// routine is raised here instead of going to the host's log. Cancelling the awaiting
// task stops the routine. Should the host go first, the wait never ends (the awaiting
// task then goes with its own host).
inline Task<void> AwaitRoutine(RoutineHost& host, Task<void> routine) {
    CompletionSource<void> done;
    OwnedRoutine running = host.StartOwnedRoutine(detail::RelayEnd(std::move(routine), done));
    co_await done;
}

}  // namespace engine
