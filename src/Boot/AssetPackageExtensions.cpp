/*
 * Every shortcut goes through DefaultPackage(), which finds the package on first use and keeps a
 * shared pointer to it, then passes its arguments on unchanged. A process reset drops that
 * pointer, so the next call looks the package up afresh.
 */
#include "Boot/AssetPackageExtensions.h"

#include <stdexcept>

#include "engine/assets/AssetSystem.h"
#include "engine/core/ProcessState.h"

engine::assets::ResourcePackage& AssetPackageExtensions::DefaultPackage() {
    // Registered once, through the static's initialiser, and before the first lookup, so a cached
    // package never exists without its reset handler.
    static const bool registered = (engine::RegisterProcessReset([] { _cachedPackage.reset(); }), true);
    (void)registered;
    // A failed lookup leaves the pointer empty, so a later call tries again and succeeds once the
    // package has been created.
    if (!_cachedPackage) {
        _cachedPackage = engine::assets::AssetSystem::GetPackage(DefaultPackageName);
        if (!_cachedPackage) {
            throw std::runtime_error(std::string("AssetPackageExtensions: the resource package \"") + DefaultPackageName +
                                     "\" does not exist yet");
        }
    }
    // The reference stays valid as long as the cached pointer holds the package; callers shouldn't
    // keep it across a process reset.
    return *_cachedPackage;
}

// Throws like the loads when the package is missing, so false means that the package itself
// rejected the location.
bool AssetPackageExtensions::CheckLocationValid(const std::string& location) {
    return DefaultPackage().CheckLocationValid(location);
}

// The asset kind is given at run time here; the template in the header takes it from a C++ type
// instead.
std::shared_ptr<AssetPackageExtensions::AssetHandle> AssetPackageExtensions::LoadAssetAsync(const std::string& location,
                                                                                            AssetKind type,
                                                                                            std::uint32_t priority) {
    return DefaultPackage().LoadAssetAsync(location, type, priority);
}

std::shared_ptr<AssetPackageExtensions::AssetHandle> AssetPackageExtensions::LoadAssetAsync(const std::string& location,
                                                                                            std::uint32_t priority) {
    return DefaultPackage().LoadAssetAsync(location, priority);
}

// Takes an AssetInfo, such as GetAssetInfos returns, in place of a location.
std::shared_ptr<AssetPackageExtensions::AssetHandle> AssetPackageExtensions::LoadAssetAsync(const AssetInfo& assetInfo,
                                                                                            std::uint32_t priority) {
    return DefaultPackage().LoadAssetAsync(assetInfo, priority);
}

std::shared_ptr<AssetPackageExtensions::AssetHandle> AssetPackageExtensions::LoadAssetSync(const std::string& location) {
    return DefaultPackage().LoadAssetSync(location);
}

std::shared_ptr<AssetPackageExtensions::AllAssetsHandle> AssetPackageExtensions::LoadAllAssetsAsync(const std::string& location,
                                                                                                    std::uint32_t priority) {
    return DefaultPackage().LoadAllAssetsAsync(location, priority);
}

std::vector<AssetPackageExtensions::AssetInfo> AssetPackageExtensions::GetAssetInfos(const std::string& tag) {
    return DefaultPackage().GetAssetInfos(tag);
}

std::vector<AssetPackageExtensions::AssetInfo> AssetPackageExtensions::GetAssetInfos(std::span<const std::string> tags) {
    return DefaultPackage().GetAssetInfos(tags);
}
