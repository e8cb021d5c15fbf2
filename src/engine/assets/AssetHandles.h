#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/AssetObjects.h"
#include "engine/assets/AsyncOperation.h"

namespace engine::assets {

class BundleRegistry;

// A load of a package's assets. While it is not released, the bundles it loaded (and
// their dependencies) stay in use. Released explicitly or when the handle goes.
class LoadHandle : public AsyncOperation {
public:
    ~LoadHandle() override { Release(); }
    void Release();
    bool IsValid() const { return !released_; }

    // Used by the package while it fills the handle.
    void Hold(std::shared_ptr<BundleRegistry> registry, std::vector<std::uint32_t> bundles);

private:
    std::shared_ptr<BundleRegistry> registry_;
    std::vector<std::uint32_t> bundles_;
    bool released_ = false;
};

// One asset.
class AssetHandle : public LoadHandle {
public:
    // None until the load has succeeded, and after Release.
    std::shared_ptr<AssetObject> assetObject() const { return IsValid() ? asset_ : nullptr; }
    template <class T>
    std::shared_ptr<T> GetAssetObject() const {
        return std::dynamic_pointer_cast<T>(assetObject());
    }
    void SetAsset(std::shared_ptr<AssetObject> asset) { asset_ = std::move(asset); }

private:
    std::shared_ptr<AssetObject> asset_;
};

// Every asset of one bundle, in the bundle's order.
class AllAssetsHandle : public LoadHandle {
public:
    std::vector<std::shared_ptr<AssetObject>> allAssetObjects() const {
        return IsValid() ? assets_ : std::vector<std::shared_ptr<AssetObject>>{};
    }
    void SetAssets(std::vector<std::shared_ptr<AssetObject>> assets) { assets_ = std::move(assets); }

private:
    std::vector<std::shared_ptr<AssetObject>> assets_;
};

}  // namespace engine::assets
