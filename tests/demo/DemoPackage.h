#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Boot/CdnLayout.h"
#include "Boot/GameOffsetDecryptor.h"
#include "Boot/RemoteServices.h"
#include "engine/assets/AssetSystem.h"
#include "engine/assets/ResourcePackage.h"
#include "engine/core/FrameLoop.h"

namespace ostrin::test {

// Steps frames until the operation is done; false when it never finishes.
inline bool AwaitOperation(engine::FrameLoop& loop, const engine::assets::AsyncOperation& operation) {
    return loop.StepUntil([&] { return operation.IsDone(); }, 1.0 / 60, std::chrono::seconds(20));
}

// "DefaultPackage" brought up to date from a package folder of a CDN (its address) into
// an empty cache, as the boot's update does: version, manifest, every bundle. Null, with
// the failure reported, when a step fails.
inline std::shared_ptr<engine::assets::ResourcePackage> UpdatePackage(engine::FrameLoop& loop,
                                                                     const std::string& packageUrl,
                                                                     const std::filesystem::path& cache,
                                                                     int expectedDownloads = -1) {
    using namespace engine::assets;
    auto package = AssetSystem::CreatePackage("DefaultPackage");
    HostPlayModeParameters parameters;
    parameters.cacheFileSystem =
        CacheFileSystemParameters::CreateDefault(std::make_shared<Ostrin::RunTime::Boot::RemoteServices>(packageUrl));
    parameters.cacheFileSystem.root = cache;
    parameters.cacheFileSystem.bundleOffsetReader = std::make_shared<Ostrin::RunTime::Boot::GameOffsetDecryptor>();
    auto succeeds = [&](const AsyncOperation& operation, const char* step) {
        const bool done = AwaitOperation(loop, operation) && operation.succeeded();
        EXPECT_TRUE(done) << "package update, " << step << ": " << operation.error();
        return done;
    };
    if (!succeeds(*package->InitializeAsync(parameters), "initialisation")) return nullptr;
    auto version = package->RequestPackageVersionAsync();
    if (!succeeds(*version, "version")) return nullptr;
    if (!succeeds(*package->UpdatePackageManifestAsync(version->packageVersion), "manifest")) return nullptr;
    auto downloader = package->CreateResourceDownloader(10, 3);
    if (expectedDownloads >= 0) {
        EXPECT_EQ(downloader->totalDownloadCount(), expectedDownloads);
    }
    downloader->BeginDownload();
    if (!succeeds(*downloader, "download")) return nullptr;
    return package;
}

// The package folder of the demo package on a CDN tree served under cdnUrl (e.g.
// "http://127.0.0.1:N/cdn"), for the release branch and an empty resource flag.
inline std::string DemoPackageUrl(const std::string& cdnUrl) {
    return cdnUrl + "/" + Ostrin::RunTime::Boot::CdnLayout::AssetsPath("", "Release", OSTRIN_DEMO_CODE_VERSION);
}

// The demo package updated from its CDN tree: its three bundles downloaded.
inline std::shared_ptr<engine::assets::ResourcePackage> UpdateDemoPackage(engine::FrameLoop& loop,
                                                                         const std::string& cdnUrl,
                                                                         const std::filesystem::path& cache) {
    return UpdatePackage(loop, DemoPackageUrl(cdnUrl), cache, 3);
}

}  // namespace ostrin::test
