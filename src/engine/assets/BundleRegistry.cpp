/*
 * Maps bundle numbers to slots holding a use count, the loaded bundle and the load in progress.
 * Get answers from the slot, joins its running job or starts RunLoad, which waits for a permit,
 * loads and wakes the waiters; GetNow bypasses both job and permit. Both paths store through Keep,
 * so with automatic unloading a caller must Retain before the load ends for the result to stay.
 */
#include "engine/assets/BundleRegistry.h"

#include <algorithm>

namespace engine::assets {
namespace {
using LoadResult = Outcome<std::shared_ptr<LoadedBundle>>;

LoadResult Detached() { return LoadResult::Fail("the package has shut down"); }
}  // namespace

// The chunk count rounds up: 4097 bundles need two chunks of 4096.
BundleRegistry::BundleRegistry(ManifestPtr manifest, PackageFileSystem& files, RoutineHost& routines,
                               OperationSlice& mainThread, int loadingMaxConcurrency, bool autoUnload)
    : manifest_(std::move(manifest)),
      files_(&files),
      routines_(routines),
      loading_(loadingMaxConcurrency, mainThread),
      autoUnload_(autoUnload),
      chunks_((manifest_->bundleCount() + kSlotsPerChunk - 1) / kSlotsPerChunk) {}

// Bundle 5000 lies in chunk 1, slot 904.
BundleRegistry::Slot& BundleRegistry::SlotOf(std::uint32_t bundle) {
    auto& chunk = chunks_[bundle / kSlotsPerChunk];
    if (!chunk) chunk = std::make_unique<Slot[]>(kSlotsPerChunk);
    return chunk[bundle % kSlotsPerChunk];
}


std::vector<std::uint32_t> BundleRegistry::Closure(std::uint32_t bundle) const {
    std::vector<std::uint32_t> out{bundle};
    // The list doubles as the work queue. Indexing survives the growth of the vector, and the
    // duplicate check ends dependency cycles.
    for (std::size_t i = 0; i < out.size(); ++i) {
        for (auto dependency : manifest_->bundle(out[i]).dependencies) {
            if (std::find(out.begin(), out.end(), dependency) == out.end()) out.push_back(dependency);
        }
    }
    return out;
}

void BundleRegistry::Retain(std::span<const std::uint32_t> bundles) {
    for (auto b : bundles) ++SlotOf(b).uses;
}

void BundleRegistry::Release(std::span<const std::uint32_t> bundles) {
    for (auto b : bundles) {
        Slot& slot = SlotOf(b);
        if (slot.uses > 0 && --slot.uses == 0 && autoUnload_) slot.loaded.reset();
    }
}

void BundleRegistry::Keep(std::uint32_t bundle, const LoadResult& result) {
    Slot& slot = SlotOf(bundle);
    // A bundle already stored wins, for instance when GetNow finished during an asynchronous load.
    if (result.ok() && !slot.loaded && (slot.uses > 0 || !autoUnload_)) slot.loaded = result.value();
}

Task<LoadResult> BundleRegistry::Get(std::uint32_t bundle, std::int64_t priority) {
    Slot& slot = SlotOf(bundle);
    if (slot.loaded) co_return slot.loaded;
    if (!files_) co_return Detached();
    auto job = slot.job;
    // Later callers share the first caller's job, so their priority has no effect.
    if (!job) {
        job = slot.job = std::make_shared<LoadJob>();
        routines_.StartRoutine(RunLoad(shared_from_this(), job, bundle, priority));
    }
    SignalAwaiter awaiter(job, *job);
    co_await awaiter;
    co_return job->result;
}

Task<void> BundleRegistry::RunLoad(std::shared_ptr<BundleRegistry> self, std::shared_ptr<LoadJob> job,
                                   std::uint32_t bundle, std::int64_t priority) {
    auto permit = co_await self->loading_.Acquire(priority);
    auto result = Detached();
    // Detach may have run during the wait for the permit.
    if (self->files_) {
        auto load = self->files_->LoadBundle(self->manifest_, bundle);
        result = co_await load;
    }
    permit.Release();
    self->Keep(bundle, result);
    // The job leaves the slot before the waiters wake, so a Get after a failure starts a new load.
    if (Slot& slot = self->SlotOf(bundle); slot.job == job) slot.job.reset();
    // Waiters read the result once signalled, so it is stored first.
    job->result = std::move(result);
    job->Set();
}

LoadResult BundleRegistry::GetNow(std::uint32_t bundle) {
    if (const auto& loaded = SlotOf(bundle).loaded) return loaded;
    if (!files_) return Detached();
    auto result = files_->LoadBundleNow(manifest_, bundle);
    Keep(bundle, result);
    return result;
}

void BundleRegistry::UnloadUnused() {
    for (auto& chunk : chunks_) {
        if (!chunk) continue;
        for (std::uint32_t i = 0; i < kSlotsPerChunk; ++i) {
            // Only the registry's reference goes; other holders keep the bundle alive.
            if (chunk[i].uses == 0) chunk[i].loaded.reset();
        }
    }
}

std::size_t BundleRegistry::loadedCount() const {
    std::size_t loaded = 0;
    for (const auto& chunk : chunks_) {
        if (!chunk) continue;
        for (std::uint32_t i = 0; i < kSlotsPerChunk; ++i) loaded += chunk[i].loaded != nullptr;
    }
    return loaded;
}

}  // namespace engine::assets
