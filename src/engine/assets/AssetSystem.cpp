#include "engine/assets/AssetSystem.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace engine::assets {
namespace {
std::unique_ptr<AssetSystem>& instance() {
    static std::unique_ptr<AssetSystem> system;
    return system;
}
unsigned WorkerCount() { return std::clamp(std::thread::hardware_concurrency() / 2, 2u, 6u); }
}  // namespace

// Runs from the loop's destructor, after its routines are gone.
AssetSystem::LoopBinding::~LoopBinding() {
    if (system) instance().reset();
}

AssetSystem::AssetSystem()
    : workers_(WorkerCount(), slice_),
      loop_(&FrameLoop::Current()) {
    std::shared_ptr<LoopBinding> binding(new LoopBinding{this});
    binding_ = binding;
    systemId_ = loop_->AddSystem(FramePhase::Update, 100, [binding] {
        if (binding->system) binding->system->slice_.RunSlice();
    });
}

AssetSystem::~AssetSystem() {
    if (auto binding = binding_.lock()) {
        binding->system = nullptr;
        loop_->RemoveSystem(systemId_);
    }
    routines_.StopAllRoutines();
    for (auto& [name, package] : packages_) package->Shutdown();
    slice_.Clear();
}

void AssetSystem::Initialize() {
    if (!instance()) instance() = std::make_unique<AssetSystem>();
}

bool AssetSystem::IsInitialized() { return instance() != nullptr; }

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
    if (system.packages_.count(packageName)) throw std::logic_error("package " + packageName + " exists already");
    auto package = std::make_shared<ResourcePackage>(packageName, system);
    system.packages_.emplace(packageName, package);
    return package;
}

std::shared_ptr<ResourcePackage> AssetSystem::GetPackage(const std::string& packageName) {
    if (!instance()) return nullptr;
    auto it = instance()->packages_.find(packageName);
    return it == instance()->packages_.end() ? nullptr : it->second;
}

}  // namespace engine::assets
