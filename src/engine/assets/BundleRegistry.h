#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/assets/AsyncGate.h"
#include "engine/assets/DoneSignal.h"
#include "engine/assets/PackageFileSystem.h"
#include "engine/core/RoutineHost.h"

namespace engine::assets {

// The bundles of one manifest: which are loaded, which are loading, and how many load
// handles use each. A bundle loads once however many handles ask for it; a bundle that
// no handle uses is dropped at once when automatic unloading is on, otherwise by
// UnloadUnused. Main thread only.
class BundleRegistry : public std::enable_shared_from_this<BundleRegistry> {
public:
    BundleRegistry(ManifestPtr manifest, PackageFileSystem& files, RoutineHost& routines, OperationSlice& mainThread,
                   int loadingMaxConcurrency, bool autoUnload);

    const ManifestPtr& manifest() const { return manifest_; }

    // The bundle and every bundle it depends on, directly or not; each once.
    std::vector<std::uint32_t> Closure(std::uint32_t bundle) const;
    void Retain(std::span<const std::uint32_t> bundles);
    void Release(std::span<const std::uint32_t> bundles);

    // The loaded bundle; loads it when needed (higher priority first).
    Task<Outcome<std::shared_ptr<LoadedBundle>>> Get(std::uint32_t bundle, std::int64_t priority);
    // The same, loading on the calling thread.
    Outcome<std::shared_ptr<LoadedBundle>> GetNow(std::uint32_t bundle);

    void UnloadUnused();
    std::size_t loadedCount() const;

    // Stops using the file system (the package is shutting down).
    void Detach() { files_ = nullptr; }

private:
    struct LoadJob : DoneSignal {
        Outcome<std::shared_ptr<LoadedBundle>> result = Outcome<std::shared_ptr<LoadedBundle>>::Fail("loading");
    };
    struct Slot {
        int uses = 0;
        std::shared_ptr<LoadedBundle> loaded;
        std::shared_ptr<LoadJob> job;
    };
    // Holds the registry for its whole run: the package may drop it meanwhile.
    static Task<void> RunLoad(std::shared_ptr<BundleRegistry> self, std::shared_ptr<LoadJob> job, std::uint32_t bundle, std::int64_t priority);
    void Keep(std::uint32_t bundle, const Outcome<std::shared_ptr<LoadedBundle>>& result);
    Slot& SlotOf(std::uint32_t bundle);

    ManifestPtr manifest_;
    PackageFileSystem* files_;
    RoutineHost& routines_;
    AsyncGate loading_;
    bool autoUnload_;
    // The slots in chunks, each made when one of its bundles is first used: a manifest of
    // a million bundles costs the main thread nothing here until its bundles are loaded.
    static constexpr std::uint32_t kSlotsPerChunk = 4096;
    std::vector<std::unique_ptr<Slot[]>> chunks_;
};

}  // namespace engine::assets
