/*
 * Owns the single asset system, which runs its operations in a time slice of each frame and keeps
 * the packages by name. Initialize must come first and needs a running frame loop. Destroy, a
 * process reset or the callback given to the frame service ends the system.
 */
#include "engine/assets/AssetSystem.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "engine/assets/FileNames.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/ProcessState.h"

namespace engine::assets {
namespace {
std::unique_ptr<AssetSystem>& instance() {
    static std::unique_ptr<AssetSystem> system;
    static const bool registered = (RegisterProcessReset([] { system.reset(); }), true);
    (void)registered;
    return system;
}
// Half the hardware threads, held between 2 and 6: 16 threads give 6, and an unknown count,
// reported as 0, gives 2.
unsigned WorkerCount() { return std::clamp(std::thread::hardware_concurrency() / 2, 2u, 6u); }

// What the frame keeps for its late work when the slice waits for file jobs.
constexpr auto kLateWorkAllowance = std::chrono::milliseconds(2);

// The slice of this frame: it may wait for running file jobs while the frame has time
// to spare, and that wait is idle time, not the frame's work.
void RunFrameSlice(OperationSlice& slice) {
    FrameLoop& loop = FrameLoop::Current();
    std::optional<OperationSlice::Clock::time_point> idleUntil;
    // With a frame due at 16 ms, waiting may last until 14 ms. Without a due time, idleUntil stays
    // empty.
    if (const auto due = loop.nextFrameDue()) idleUntil = *due - kLateWorkAllowance;
    loop.ExcludeFromFrameDuration(slice.RunSlice(idleUntil));
}
}  // namespace

AssetSystem::AssetSystem()
    : workers_(WorkerCount(), slice_),
      service_({{FrameOrder::AssetSlice, [this] { RunFrameSlice(slice_); }}}, [] { instance().reset(); }) {
    // Throwing here leaves instance() empty, since Initialize assigns it only after construction,
    // so a later Initialize can try again.
    if (!service_.Attach()) throw std::logic_error("the asset system needs a running frame loop");
}

AssetSystem::~AssetSystem() {
    routines_.StopAllRoutines();
    // Callers may still share ownership of a package, so each is shut down explicitly instead of
    // relying on its destructor.
    for (auto& [name, package] : packages_) package->Shutdown();
    slice_.Clear();
}

void AssetSystem::Initialize() {
    if (!instance()) instance() = std::make_unique<AssetSystem>();
}

bool AssetSystem::IsInitialized() { return instance() != nullptr; }

// The pointer is already null while the destructor runs, so GetPackage answers none and Instance
// throws during teardown.
void AssetSystem::Destroy() { instance().reset(); }

AssetSystem& AssetSystem::Instance() {
    if (!instance()) throw std::logic_error("the asset system is not initialised");
    return *instance();
}

void AssetSystem::SetOperationSystemMaxTimeSlice(std::chrono::milliseconds slice) {
    Instance().slice_.SetTimeSlice(slice);
}

std::shared_ptr<ResourcePackage> AssetSystem::CreatePackage(const std::string& packageName) {
    auto& system = Instance();
    if (!IsSafeFileName(packageName)) {
        throw std::invalid_argument("package name \"" + packageName + "\" is not a plain name (it names files)");
    }
    if (system.packages_.count(packageName)) throw std::logic_error("package " + packageName + " exists already");
    auto package = std::make_shared<ResourcePackage>(packageName, system);
    system.packages_.emplace(packageName, package);
    return package;
}

std::shared_ptr<ResourcePackage> AssetSystem::GetPackage(const std::string& packageName) {
    // Unlike CreatePackage, a lookup without a system answers null instead of throwing.
    if (!instance()) return nullptr;
    auto it = instance()->packages_.find(packageName);
    return it == instance()->packages_.end() ? nullptr : it->second;
}

}  // namespace engine::assets
