/*
 * Keeps coroutine tasks in a list under rising ids and ends them by destroying their Task objects.
 * StartRoutine appends an entry, the stop methods move a task out of the list before it dies, and
 * ReleaseFinished sweeps out completed ones. OwnedRoutine reaches its host through a weak pointer
 * to life_.
 */
#include "engine/core/RoutineHost.h"

#include <algorithm>

#include "engine/core/FrameLoop.h"

namespace engine {

RoutineHost::RoutineHost() : life_(std::make_shared<RoutineHost*>(this)) {}

RoutineHost::~RoutineHost() {
    // Expires first, so an OwnedRoutine destroyed along with a frame below finds no host to call
    // back into.
    life_.reset();
    StopAllRoutines();
    if (loop_) loop_->UnregisterHost(*this);
}

RoutineHandle RoutineHost::StartRoutine(Task<void> routine) {
    if (!routine.Valid()) return {};
    if (routine.IsCompleted()) return {};  // releasing it reports a failure
    if (!loop_) {
        loop_ = &FrameLoop::Current();
        loop_->RegisterHost(*this);
    }
    entries_.push_back({nextId_, std::move(routine)});
    // Ids start at 1 because 0 marks an empty handle: the first start returns 1 and leaves nextId_
    // at 2.
    return RoutineHandle(nextId_++);
}

OwnedRoutine RoutineHost::StartOwnedRoutine(Task<void> routine) { return OwnedRoutine(life_, StartRoutine(std::move(routine))); }

void RoutineHost::StopRoutine(RoutineHandle handle) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == handle.id(); });
    if (it == entries_.end()) return;
    // Taken out before the erase, since destructors in the frame may stop other routines and so
    // change entries_.
    Task<void> task = std::move(it->task);
    entries_.erase(it);
    // Destroying the task here cancels it (or releases it when it has finished).
}

void RoutineHost::StopAllRoutines() {
    // Destroying one frame may stop others on this host: take them out first.
    while (!entries_.empty()) {
        Task<void> task = std::move(entries_.back().task);
        entries_.pop_back();
    }
}

bool RoutineHost::IsRunning(RoutineHandle handle) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.id == handle.id() && !e.task.IsCompleted(); });
}

std::size_t RoutineHost::RunningCount() const {
    return std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.task.IsCompleted(); });
}

void RoutineHost::ReleaseFinished() {
    std::vector<Task<void>> finished;
    std::erase_if(entries_, [&](Entry& e) {
        if (!e.task.IsCompleted()) return false;
        // Kept alive past erase_if, so no frame's destructor can change entries_ in the middle of
        // the sweep.
        finished.push_back(std::move(e.task));
        return true;
    });
    // Released here: a failure is reported to the log once.
}

OwnedRoutine& OwnedRoutine::operator=(OwnedRoutine&& other) noexcept {
    if (this != &other) {
        Reset();
        host_ = std::move(other.host_);
        handle_ = std::exchange(other.handle_, {});
    }
    return *this;
}

void OwnedRoutine::Reset() {
    RoutineHost* owner = host();
    // Both members are emptied before the stop, so a nested Reset during the frame's destruction
    // does nothing. The owner is read earlier because host() needs handle_.
    const RoutineHandle handle = std::exchange(handle_, {});
    host_.reset();
    if (owner) owner->StopRoutine(handle);
}

RoutineHost* OwnedRoutine::host() const {
    if (!handle_) return nullptr;
    auto life = host_.lock();
    return life ? *life : nullptr;
}

bool OwnedRoutine::IsRunning() const {
    RoutineHost* owner = host();
    return owner && owner->IsRunning(handle_);
}

}  // namespace engine
