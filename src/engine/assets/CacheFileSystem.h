#pragma once
#include <memory>

#include "engine/assets/PackageFileSystem.h"
#include "engine/assets/PlayModeParameters.h"

namespace engine::assets {

// Host mode: version, manifest and bundles from the CDN addresses of the remote-service
// callback, bundles kept in a PackageCache.
std::unique_ptr<PackageFileSystem> MakeCacheFileSystem(FileSystemContext context, CacheFileSystemParameters parameters);

}  // namespace engine::assets
