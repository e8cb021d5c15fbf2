#pragma once
#include <cstdint>
#include <vector>

#include "engine/core/Task.h"

namespace engine {

class FrameLoop;

// Names one routine started on a host; it tests false once the routine has ended.
class RoutineHandle {
public:
    RoutineHandle() = default;
    std::uint64_t id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }

private:
    friend class RoutineHost;
    explicit RoutineHandle(std::uint64_t id) : id_(id) {}
    std::uint64_t id_ = 0;
};

// Owns frame-stepped routines. Stopping a routine, or destroying the host, destroys its
// suspended coroutine frame: it is never resumed. A routine's failure goes to the log.
class RoutineHost {
public:
    RoutineHost() = default;
    RoutineHost(const RoutineHost&) = delete;
    RoutineHost& operator=(const RoutineHost&) = delete;
    ~RoutineHost();

    // The routine has already run to its first suspension (tasks start eagerly).
    RoutineHandle StartRoutine(Task<void> routine);
    void StopRoutine(RoutineHandle handle);
    void StopAllRoutines();
    bool IsRunning(RoutineHandle handle) const;
    std::size_t RunningCount() const;

private:
    friend class FrameLoop;
    // Drops routines that have finished; the loop calls this once a frame.
    void ReleaseFinished();

    struct Entry {
        std::uint64_t id;
        Task<void> task;
    };
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
    FrameLoop* loop_ = nullptr;
};

}  // namespace engine
