#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <variant>

#include "engine/assets/PackageServices.h"

namespace engine::assets {

// The folder below the built-in files (streaming assets) that holds built-in packages.
inline constexpr const char* kBuiltinRootFolderName = "Packages";

// A cache of downloaded files in the persistent data folder, filled from the CDN.
struct CacheFileSystemParameters {
    std::filesystem::path root;  // empty: <persistent data>/PackageCache/<package>
    std::shared_ptr<IRemoteServices> remoteServices;
    std::shared_ptr<IBundleOffsetReader> bundleOffsetReader;  // none: bundle data begins at 0
    std::int64_t resumeDownloadMinimumSize = 1 << 20;  // files at least this large resume by range
    std::int32_t verifyMaxConcurrency = 32;            // cached files being checked at once

    static CacheFileSystemParameters CreateDefault(std::shared_ptr<IRemoteServices> remoteServices) {
        CacheFileSystemParameters p;
        p.remoteServices = std::move(remoteServices);
        return p;
    }
};

// The package files shipped with the application.
struct BuiltinFileSystemParameters {
    std::filesystem::path root;  // empty: <streaming assets>/Packages/<package>
    std::shared_ptr<IBundleOffsetReader> bundleOffsetReader;
    std::int32_t verifyMaxConcurrency = 32;

    static BuiltinFileSystemParameters CreateDefault() { return {}; }
};

// Bundles from the CDN through the cache.
struct HostPlayModeParameters {
    int bundleLoadingMaxConcurrency = 6;
    bool autoUnloadBundleWhenUnused = false;
    CacheFileSystemParameters cacheFileSystem;
};

// Bundles from the built-in files only.
struct OfflinePlayModeParameters {
    int bundleLoadingMaxConcurrency = 6;
    bool autoUnloadBundleWhenUnused = false;
    BuiltinFileSystemParameters builtinFileSystem;
};

// Assets straight from a project folder: every file below it is an asset whose location
// is its path relative to the folder. No bundles, no digests, no downloads.
struct EditorSimulateModeParameters {
    std::filesystem::path projectFolder;
};

using InitializeParameters = std::variant<EditorSimulateModeParameters, OfflinePlayModeParameters, HostPlayModeParameters>;

}  // namespace engine::assets
