#pragma once
#include <memory>
#include <string>

#include "PackFixture.h"
#include "engine/assets/AssetSystem.h"
#include "support/EngineTest.h"

namespace ostrin::test {

// A frame loop with the asset system running on it, and a small project to pack.
class AssetTest : public EngineTest {
protected:
    AssetTest() {
        engine::assets::AssetSystem::Initialize();
        WriteTextFile(project / "Assets/code/Logic.bytes", "logic library bytes");
        WriteTextFile(project / "Assets/code/aot/System.bytes", "system metadata");
        WriteTextFile(project / "Assets/code/aot/Core.bytes", "core metadata");
        WriteTextFile(project / "Assets/ui/root.prefab", R"({"name": "logicroot", "children": [{"name": "Child"}]})");
        WriteTextFile(project / "Assets/ui/icon.bytes", "icon");
        WriteTextFile(project / "Assets/shared/font.bytes", "font");
    }
    ~AssetTest() override { engine::assets::AssetSystem::Destroy(); }

    static constexpr const char* kDescription = R"({"bundles": [
        {"name": "aot", "codeFiles": ["Assets/code/aot"], "tags": ["code"]},
        {"name": "logic", "codeFiles": ["Assets/code/Logic.bytes"], "tags": ["code"]},
        {"name": "shared", "files": ["Assets/shared"]},
        {"name": "ui", "files": ["Assets/ui"], "tags": ["boot"], "dependencies": ["shared"]}]})";

    // Steps frames until the operation is done; false when it never finishes.
    bool Await(const engine::assets::AsyncOperation& operation) {
        return loop->StepUntil([&] { return operation.IsDone(); }, 1.0 / 60, std::chrono::seconds(20));
    }
    // Awaits and expects success, with the error in the message otherwise.
    void ExpectSucceeds(const engine::assets::AsyncOperation& operation) {
        ASSERT_TRUE(Await(operation));
        ASSERT_TRUE(operation.succeeded()) << operation.error();
    }

    // A package initialised offline over the given built-in folder, its manifest loaded.
    std::shared_ptr<engine::assets::ResourcePackage> OfflinePackage(const std::filesystem::path& builtin,
                                                                    bool autoUnload = true) {
        auto package = engine::assets::AssetSystem::CreatePackage("DefaultPackage");
        engine::assets::OfflinePlayModeParameters parameters;
        parameters.autoUnloadBundleWhenUnused = autoUnload;
        parameters.builtinFileSystem.root = builtin;
        parameters.builtinFileSystem.bundleOffsetReader = std::make_shared<StoredOffsetReader>();
        ExpectSucceeds(*package->InitializeAsync(parameters));
        auto version = package->RequestPackageVersionAsync();
        ExpectSucceeds(*version);
        ExpectSucceeds(*package->UpdatePackageManifestAsync(version->packageVersion));
        return package;
    }

    std::filesystem::path project = temp / "project";
};

}  // namespace ostrin::test
