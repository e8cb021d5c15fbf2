#pragma once
#include "engine/assets/PackageFileSystem.h"
#include "engine/assets/PlayModeParameters.h"

namespace engine::assets {

// Assets straight from a project folder, for working without building bundles: the
// manifest lists every file below the folder (hidden ones excepted) as an asset of its
// own bundle; loading reads the file itself.
class SimulationFileSystem : public PackageFileSystem {
public:
    SimulationFileSystem(FileSystemContext context, EditorSimulateModeParameters parameters);

    static constexpr const char* kVersion = "Simulate";

    Task<Outcome<Done>> Initialize() override;
    Task<Outcome<std::string>> RequestVersion(bool appendTimeTicks, int timeoutSeconds) override;
    Task<Outcome<ManifestPtr>> LoadManifest(std::string version, int timeoutSeconds) override;
    Task<Outcome<std::shared_ptr<LoadedBundle>>> LoadBundle(ManifestPtr manifest, std::uint32_t bundle) override;
    Outcome<std::shared_ptr<LoadedBundle>> LoadBundleNow(const ManifestPtr& manifest, std::uint32_t bundle) override;

private:
    FileSystemContext context_;
    std::filesystem::path folder_;
};

}  // namespace engine::assets
