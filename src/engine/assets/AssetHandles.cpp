/*
 * Ties a load to its bundles: Hold retains them in the registry, and the first Release gives back
 * the same list.
 */
#include "engine/assets/AssetHandles.h"

#include "engine/assets/BundleRegistry.h"

namespace engine::assets {

void LoadHandle::Hold(std::shared_ptr<BundleRegistry> registry, std::vector<std::uint32_t> bundles) {
    registry_ = std::move(registry);
    bundles_ = std::move(bundles);
    registry_->Retain(bundles_);
}

void LoadHandle::Release() {
    // The destructor calls this too, so a repeat must do nothing.
    if (released_) return;
    released_ = true;
    if (registry_) registry_->Release(bundles_);
    registry_.reset();
}

}  // namespace engine::assets
