/*
 * Declares a purely static front to one resource package. The templates are defined here because
 * callers instantiate them with their own asset types, while the plain overloads live in the
 * source file; both kinds reach the package through the private DefaultPackage(), which fills the
 * shared cache.
 */
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/ResourcePackage.h"

// Shortcuts that run the common asset queries and loads on the resource package
// "DefaultPackage", which they look up once and keep. Used before that package exists,
// a shortcut throws std::runtime_error and keeps nothing. Main thread.
class AssetPackageExtensions {
public:
    using AssetHandle = engine::assets::AssetHandle;
    using AllAssetsHandle = engine::assets::AllAssetsHandle;
    using AssetInfo = engine::assets::AssetInfo;
    using AssetKind = engine::assets::AssetKind;

    // All state is static, so an object would serve no purpose.
    AssetPackageExtensions() = delete;

    static bool CheckLocationValid(const std::string& location);

    // T appears in no parameter and can't be deduced: a call has to name it, and one without
    // template arguments picks the plain overloads below.
    template <class T>
    static std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& location, std::uint32_t priority = 0) {
        return DefaultPackage().LoadAssetAsync<T>(location, priority);
    }
    static std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& location, AssetKind type, std::uint32_t priority = 0);
    static std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& location, std::uint32_t priority = 0);
    // Priority defaults to 0 in all asynchronous loads and is handed to the package as given.
    static std::shared_ptr<AssetHandle> LoadAssetAsync(const AssetInfo& assetInfo, std::uint32_t priority = 0);

    template <class T>
    static std::shared_ptr<AssetHandle> LoadAssetSync(const std::string& location) {
        return DefaultPackage().LoadAssetSync<T>(location);
    }
    static std::shared_ptr<AssetHandle> LoadAssetSync(const std::string& location);

    static std::shared_ptr<AllAssetsHandle> LoadAllAssetsAsync(const std::string& location, std::uint32_t priority = 0);
    template <class T>
    static std::shared_ptr<AllAssetsHandle> LoadAllAssetsAsync(const std::string& location, std::uint32_t priority = 0) {
        return DefaultPackage().LoadAllAssetsAsync<T>(location, priority);
    }

    static std::vector<AssetInfo> GetAssetInfos(const std::string& tag);
    // Takes several tags in one call; a std::vector<std::string> converts to the span without
    // copying its strings.
    static std::vector<AssetInfo> GetAssetInfos(std::span<const std::string> tags);

private:
    static constexpr const char* DefaultPackageName = "DefaultPackage";
    // Shares ownership, so the package object outlives its other owners until the cache is reset.
    // Empty means not looked up yet.
    static inline std::shared_ptr<engine::assets::ResourcePackage> _cachedPackage;

    static engine::assets::ResourcePackage& DefaultPackage();
};
