#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Task.h"

namespace engine {

class FrameLoop;
class RoutineHost;
class OwnedRoutine;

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
// suspended coroutine frame and every task frame it awaits: none of them is resumed. A
// routine may stop itself (or have its host stop it) while it runs: it is destroyed at
// its next suspension, or when it ends, so until then it must touch nothing that went with
// its host. A routine's failure goes to the log. Main thread.
class RoutineHost {
public:
    RoutineHost();
    RoutineHost(const RoutineHost&) = delete;
    RoutineHost& operator=(const RoutineHost&) = delete;
    ~RoutineHost();

    // The routine has already run to its first suspension (tasks start eagerly).
    RoutineHandle StartRoutine(Task<void> routine);
    // The same, answering a handle that stops the routine when it goes.
    [[nodiscard]] OwnedRoutine StartOwnedRoutine(Task<void> routine);
    void StopRoutine(RoutineHandle handle);
    void StopAllRoutines();
    bool IsRunning(RoutineHandle handle) const;
    std::size_t RunningCount() const;

private:
    friend class FrameLoop;
    friend class OwnedRoutine;
    // Drops routines that have finished; the loop calls this once a frame.
    void ReleaseFinished();

    struct Entry {
        std::uint64_t id;
        Task<void> task;
    };
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
    FrameLoop* loop_ = nullptr;
    // Expires with the host: owned handles see that it is gone.
    std::shared_ptr<RoutineHost*> life_;
};

// A routine on a host, stopped when this handle is destroyed, reset or assigned another
// routine. It knows its host weakly: a host destroyed first stops the routine itself and
// leaves the handle empty. Move-only; main thread.
//
//     curCor = Booter::instance()->StartOwnedRoutine(DownLoad());  // replaces (stops) the last
//     curCor.Reset();                                              // on recycle
class OwnedRoutine {
public:
    OwnedRoutine() = default;
    OwnedRoutine(OwnedRoutine&& other) noexcept
        : host_(std::move(other.host_)), handle_(std::exchange(other.handle_, {})) {}
    OwnedRoutine& operator=(OwnedRoutine&& other) noexcept;
    OwnedRoutine(const OwnedRoutine&) = delete;
    OwnedRoutine& operator=(const OwnedRoutine&) = delete;
    ~OwnedRoutine() { Reset(); }

    // Stops the routine, if it still runs; the handle is empty afterwards.
    void Reset();
    // The host, while it lives and the handle names a routine.
    RoutineHost* host() const;
    RoutineHandle handle() const { return host() ? handle_ : RoutineHandle(); }
    bool IsRunning() const;
    explicit operator bool() const { return IsRunning(); }

private:
    friend class RoutineHost;
    OwnedRoutine(const std::shared_ptr<RoutineHost*>& host, RoutineHandle handle) : host_(host), handle_(handle) {}

    std::weak_ptr<RoutineHost*> host_;
    RoutineHandle handle_;
};

}  // namespace engine
