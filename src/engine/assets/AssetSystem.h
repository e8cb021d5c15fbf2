#pragma once
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "engine/assets/OperationSlice.h"
#include "engine/assets/ResourcePackage.h"
#include "engine/assets/WorkerPool.h"
#include "engine/core/LoopService.h"
#include "engine/core/RoutineHost.h"

namespace engine::assets {

// The resource-package manager: one per process, bound to the running frame loop. Its
// main-thread work runs in the loop's update step within a time slice; its file work
// runs on worker threads. When the frame loop ends, the manager ends with it: packages
// still held elsewhere fail every later operation.
class AssetSystem {
public:
    // Starts the manager on the current frame loop; again after a loop has ended.
    static void Initialize();
    static bool IsInitialized();
    // Ends the manager now (also done when its frame loop ends).
    static void Destroy();

    // Main-thread work of all packages per frame (20 ms by default).
    static void SetOperationSystemMaxTimeSlice(std::chrono::milliseconds slice);
    // A new package; throws std::logic_error when the manager is not initialised or
    // the name is taken, std::invalid_argument when the name could not name files.
    static std::shared_ptr<ResourcePackage> CreatePackage(const std::string& packageName);
    // The package of that name, or none.
    static std::shared_ptr<ResourcePackage> GetPackage(const std::string& packageName);

    static AssetSystem& Instance();
    WorkerPool& workers() { return workers_; }
    OperationSlice& slice() { return slice_; }
    RoutineHost& routines() { return routines_; }

    AssetSystem();
    ~AssetSystem();

private:
    OperationSlice slice_;
    WorkerPool workers_;
    std::map<std::string, std::shared_ptr<ResourcePackage>> packages_;
    RoutineHost routines_;  // destroyed first: its frames use everything above

    // Runs the slice once a frame; when the loop ends, the manager ends.
    LoopService service_;
};

}  // namespace engine::assets
