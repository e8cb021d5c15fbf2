/*
 * Hands a decoding job over to the engine's shared thread pool.
 */
#include "engine/video/VideoWorker.h"

#include "engine/core/ThreadPool.h"

namespace engine::detail {

void RunVideoJob(std::function<void()> job) {
    ThreadPool::Shared().Enqueue(std::move(job));
}

}  // namespace engine::detail
