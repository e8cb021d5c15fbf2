#include "engine/assets/OperationSlice.h"

#include "engine/core/Log.h"

namespace engine::assets {

void OperationSlice::Post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
}

void OperationSlice::RunSlice() {
    const auto deadline = std::chrono::steady_clock::now() + slice_;
    bool first = true;
    while (true) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
            if (!first && std::chrono::steady_clock::now() >= deadline) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        first = false;
        UnhandledExceptions::Guard(work);
    }
}

void OperationSlice::Clear() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
}

}  // namespace engine::assets
