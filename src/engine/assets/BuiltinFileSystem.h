#pragma once
#include "engine/assets/BundleReader.h"
#include "engine/assets/PackageFileSystem.h"
#include "engine/assets/PlayModeParameters.h"

namespace engine::assets {

// A package shipped with the application: version file, manifest and bundles in one
// folder of the built-in files, laid out as on the CDN. Nothing is downloaded.
class BuiltinFileSystem : public PackageFileSystem {
public:
    BuiltinFileSystem(FileSystemContext context, BuiltinFileSystemParameters parameters);

    Task<Outcome<Done>> Initialize() override;
    Task<Outcome<std::string>> RequestVersion(bool appendTimeTicks, int timeoutSeconds) override;
    Task<Outcome<ManifestPtr>> LoadManifest(std::string version, int timeoutSeconds) override;
    Task<Outcome<std::shared_ptr<LoadedBundle>>> LoadBundle(ManifestPtr manifest, std::uint32_t bundle) override;
    Outcome<std::shared_ptr<LoadedBundle>> LoadBundleNow(const ManifestPtr& manifest, std::uint32_t bundle) override;

private:
    FileSystemContext context_;
    std::filesystem::path root_;
    BundleReader reader_;
};

}  // namespace engine::assets
