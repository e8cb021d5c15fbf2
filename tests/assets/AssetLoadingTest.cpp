/*
 * Packs a small project into bundles and loads it back through an asset package, from the packed
 * files or straight from the project folder. A package is created, initialised, given a manifest
 * for one version and only then asked for assets; one test calls these steps too early to see the
 * errors. Handles keep their bundles in use, which decides what may be unloaded. Several tests
 * damage files on disk and expect an error text instead of an asset. AssetSystem is static, so
 * tests that need a fresh start destroy and initialise it again.
 */
#include <gtest/gtest.h>

#include "AssetTestSupport.h"
#include "engine/assets/PackageFileNames.h"
#include "engine/scene/GameObject.h"
#include "engine/core/FileIo.h"

using namespace engine::assets;
using ostrin::test::Pack;
using ostrin::test::WriteTextFile;

namespace {

// Packed code files hold their bytes in a changed order, which must be undone before the text can
// be compared. The cast gives null for any other kind of asset, so callers must pass a TextAsset.
std::string Restored(const std::shared_ptr<AssetObject>& asset) {
    auto bytes = std::dynamic_pointer_cast<TextAsset>(asset)->bytes();
    ostrin::test::ReverseCodeFile(bytes);
    return {bytes.begin(), bytes.end()};
}

class AssetLoadingTest : public ostrin::test::AssetTest {
protected:
    // Member initialisers run before the constructor's body, so builtin already has its path when
    // Pack writes there.
    AssetLoadingTest() { Pack(project, kDescription, builtin, "1.0.0.1"); }
    std::filesystem::path builtin = temp / "streaming/Packages/DefaultPackage";
};

TEST_F(AssetLoadingTest, OfflinePackageLoadsEveryKindOfAsset) {
    auto package = OfflinePackage(builtin);
    EXPECT_EQ(package->GetPackageVersion(), "1.0.0.1");
    EXPECT_EQ(AssetSystem::GetPackage("DefaultPackage"), package);
    EXPECT_EQ(AssetSystem::GetPackage("Other"), nullptr);
    EXPECT_EQ(package->CreateResourceDownloader(10, 3)->totalDownloadCount(), 0);

    auto logic = package->LoadAssetAsync<TextAsset>("Assets/code/Logic.bytes");
    ExpectSucceeds(*logic);
    EXPECT_EQ(Restored(logic->assetObject()), "logic library bytes");
    EXPECT_EQ(logic->assetObject()->name(), "Logic");

    // Naming one asset loads all those of its bundle: only System.bytes is asked for, and a second
    // metadata file comes with it.
    auto aot = package->LoadAllAssetsAsync("Assets/code/aot/System.bytes");
    ExpectSucceeds(*aot);
    ASSERT_EQ(aot->allAssetObjects().size(), 2u);
    EXPECT_EQ(Restored(aot->allAssetObjects()[0]), "core metadata");  // bundle order: sorted paths
    EXPECT_EQ(Restored(aot->allAssetObjects()[1]), "system metadata");

    auto root = package->LoadAssetSync<TemplateAsset>("Assets/ui/root.prefab");
    // The synchronous load has ended when it returns, so its result is read without stepping a
    // frame.
    ASSERT_TRUE(root->succeeded()) << root->error();
    auto& made = root->GetAssetObject<TemplateAsset>()->value().Instantiate();
    // The object takes its name from the template's content, not from the file root.prefab.
    EXPECT_EQ(made.name(), "logicroot");

    auto byInfo = package->LoadAssetAsync(package->GetAssetInfo("Assets/ui/icon.bytes"));
    ExpectSucceeds(*byInfo);
    EXPECT_EQ(byInfo->GetAssetObject<TextAsset>()->text(), "icon");
}

TEST_F(AssetLoadingTest, QueriesAndRefusedLoads) {
    auto package = OfflinePackage(builtin);
    EXPECT_TRUE(package->CheckLocationValid("Assets/ui/root.prefab"));
    EXPECT_FALSE(package->CheckLocationValid("Assets/ui/root"));
    const std::vector<std::string> tags{"boot", "code"};
    EXPECT_EQ(package->GetAssetInfos("code").size(), 3u);
    // Several tags widen the choice: an asset needs only one of them, so code alone gives 3 and
    // adding boot gives 5.
    EXPECT_EQ(package->GetAssetInfos(tags).size(), 5u);
    EXPECT_TRUE(package->GetAssetInfos("none").empty());
    const auto info = package->GetAssetInfos("boot").back();
    EXPECT_EQ(info.location, "Assets/ui/root.prefab");
    EXPECT_EQ(info.bundleName, "ui");
    EXPECT_EQ(info.assetType, AssetKind::Template);

    auto missing = package->LoadAssetAsync("Assets/nothing.bytes");
    // A location the manifest does not know fails at once, with no frames stepped.
    EXPECT_TRUE(missing->IsDone());
    EXPECT_NE(missing->error().find("no asset at \"Assets/nothing.bytes\""), std::string::npos);
    auto wrongKind = package->LoadAssetAsync<TemplateAsset>("Assets/ui/icon.bytes");
    // Await tells only that the operation ended, not that it succeeded, so it fits loads that are
    // meant to fail.
    ASSERT_TRUE(Await(*wrongKind));
    EXPECT_NE(wrongKind->error().find("is a Bytes asset, not a Template asset"), std::string::npos) << wrongKind->error();
    EXPECT_EQ(wrongKind->assetObject(), nullptr);
}

TEST_F(AssetLoadingTest, BundlesStayWhileUsedAndGoWhenReleased) {
    auto package = OfflinePackage(builtin, /*autoUnload=*/true);
    auto first = package->LoadAssetAsync("Assets/ui/icon.bytes");
    auto second = package->LoadAssetAsync("Assets/ui/root.prefab");
    ExpectSucceeds(*first);
    ExpectSucceeds(*second);
    EXPECT_EQ(package->loadedBundleCount(), 2u);  // ui and the shared bundle it depends on
    first->Release();
    // Both assets are in the ui bundle, so it stays, with its dependency, while the second handle
    // holds it.
    EXPECT_EQ(package->loadedBundleCount(), 2u);
    EXPECT_EQ(first->assetObject(), nullptr);
    second.reset();  // a handle that goes releases what it holds
    // The last user is gone, so ui and the shared bundle both go without an unload call.
    EXPECT_EQ(package->loadedBundleCount(), 0u);
}

TEST_F(AssetLoadingTest, WithoutAutomaticUnloadUnusedBundlesWaitForTheUnloadCall) {
    auto package = OfflinePackage(builtin, /*autoUnload=*/false);
    auto kept = package->LoadAssetAsync("Assets/code/Logic.bytes");
    auto dropped = package->LoadAssetAsync("Assets/ui/icon.bytes");
    ExpectSucceeds(*kept);
    ExpectSucceeds(*dropped);
    dropped->Release();
    // The three are the code bundle, ui and the shared bundle. Releasing the icon changes nothing
    // yet, because automatic unloading is off.
    EXPECT_EQ(package->loadedBundleCount(), 3u);
    ExpectSucceeds(*package->UnloadUnusedAssetsAsync());
    // ui and the shared bundle have no user left, so 3 becomes 1; the bundle of the handle still
    // held must survive.
    EXPECT_EQ(package->loadedBundleCount(), 1u);
    EXPECT_TRUE(kept->GetAssetObject<TextAsset>());
}

TEST_F(AssetLoadingTest, DamagedBundleIsRefusedAndNeverLoaded) {
    auto package = OfflinePackage(builtin);
    const auto info = package->GetAssetInfo("Assets/ui/icon.bytes");
    std::string bundleFile;
    for (const auto& entry : std::filesystem::directory_iterator(builtin)) {
        if (entry.path().extension() != ".bundle") continue;
        // The bundle is found by its content, so the test does not depend on how bundle files are
        // named.
        if (engine::ReadFileText(entry.path()).find("icon") != std::string::npos) bundleFile = entry.path().string();
    }
    ASSERT_FALSE(bundleFile.empty());
    std::string damaged = engine::ReadFileText(bundleFile);
    // Changing a byte in place keeps the file's size, so a check of the size alone would pass and
    // the digest has to catch it.
    damaged.back() = 'X';
    engine::WriteFileBytes(bundleFile, damaged);
    auto handle = package->LoadAssetAsync("Assets/ui/icon.bytes");
    ASSERT_TRUE(Await(*handle));
    EXPECT_FALSE(handle->succeeded());
    EXPECT_NE(handle->error().find("refused"), std::string::npos) << handle->error();
    EXPECT_NE(handle->error().find("SHA-256"), std::string::npos) << handle->error();
    EXPECT_EQ(package->loadedBundleCount(), 0u);

    std::filesystem::resize_file(bundleFile, 10);
    // This load looks at the file again instead of repeating the earlier error: the message is now
    // about the size.
    auto sync = package->LoadAssetSync("Assets/ui/icon.bytes");
    EXPECT_NE(sync->error().find("has 10 bytes"), std::string::npos) << sync->error();
}

TEST_F(AssetLoadingTest, OffsetOutsideTheFileIsRefused) {
    struct BadReader : engine::assets::IBundleOffsetReader {
        // One more than the size lies outside the file however long it is: 100 bytes would give
        // 101.
        std::int64_t GetFileOffset(const BundleReadArgs& args) override { return std::int64_t(args.fileData.size()) + 1; }
    };
    auto package = AssetSystem::CreatePackage("DefaultPackage");
    OfflinePlayModeParameters parameters;
    parameters.builtinFileSystem.root = builtin;
    // The reader must be in the parameters before InitializeAsync receives them, which is why the
    // package is set up by hand here.
    parameters.builtinFileSystem.bundleOffsetReader = std::make_shared<BadReader>();
    ExpectSucceeds(*package->InitializeAsync(parameters));
    ExpectSucceeds(*package->UpdatePackageManifestAsync("1.0.0.1"));
    auto handle = package->LoadAssetAsync("Assets/ui/icon.bytes");
    ASSERT_TRUE(Await(*handle));
    EXPECT_NE(handle->error().find("outside its file"), std::string::npos) << handle->error();
}

TEST_F(AssetLoadingTest, ManifestThatFailsItsCheckIsRefused) {
    const auto manifest = builtin / ManifestFileName("DefaultPackage", "1.0.0.1");
    struct Case {
        const char* what;
        // Kept as a function because the damage must be done after the loop has packed the files
        // anew, not when the table is built.
        std::function<void()> damage;
        const char* expected;
    };
    const Case cases[] = {
        {"one byte changed",
         [&] {
             std::string damaged = engine::ReadFileText(manifest);
             damaged[100] = '\x7f';
             engine::WriteFileBytes(manifest, damaged);
         },
         "SHA-256 digest"},
        {"truncated", [&] { std::filesystem::resize_file(manifest, 50); }, "has 50 bytes"},
        {"version file with a path", [&] { WriteTextFile(builtin / "DefaultPackage.version", "../../etc"); }, "no usable version"},
    };
    for (const auto& test : cases) {
        // The cases share one package name, and creating a name that is in use throws, so the
        // system is restarted and the folder rebuilt for each.
        AssetSystem::Destroy();
        AssetSystem::Initialize();
        std::filesystem::remove_all(builtin);
        Pack(project, kDescription, builtin, "1.0.0.1");
        test.damage();
        auto package = AssetSystem::CreatePackage("DefaultPackage");
        OfflinePlayModeParameters parameters;
        parameters.builtinFileSystem.root = builtin;
        ExpectSucceeds(*package->InitializeAsync(parameters));
        auto version = package->RequestPackageVersionAsync();
        ASSERT_TRUE(Await(*version));
        std::string error = version->error();
        // A bad version file can end the run at the request; otherwise the error to compare is
        // that of the manifest load.
        if (version->succeeded()) {
            auto load = package->UpdatePackageManifestAsync(version->packageVersion);
            ASSERT_TRUE(Await(*load));
            error = load->error();
        }
        EXPECT_NE(error.find(test.expected), std::string::npos) << test.what << ": " << error;
        // A refused manifest must leave no trace: the package reports no version and loads no
        // asset.
        EXPECT_EQ(package->GetPackageVersion(), "") << test.what;
        EXPECT_FALSE(package->LoadAssetSync("Assets/ui/icon.bytes")->succeeded()) << test.what;
    }
}

TEST_F(AssetLoadingTest, SimulationReadsTheProjectFolder) {
    auto package = AssetSystem::CreatePackage("DefaultPackage");
    ExpectSucceeds(*package->InitializeAsync(EditorSimulateModeParameters{project}));
    auto version = package->RequestPackageVersionAsync();
    ExpectSucceeds(*version);
    ExpectSucceeds(*package->UpdatePackageManifestAsync(version->packageVersion));
    auto logic = package->LoadAssetAsync<TextAsset>("Assets/code/Logic.bytes");
    ExpectSucceeds(*logic);
    EXPECT_EQ(logic->GetAssetObject<TextAsset>()->text(), "logic library bytes");  // as written, not permuted
    EXPECT_TRUE(package->LoadAssetSync<TemplateAsset>("Assets/ui/root.prefab")->succeeded());
}

TEST_F(AssetLoadingTest, OperationsBeforeTheirTimeFailWithTheReason) {
    auto package = AssetSystem::CreatePackage("DefaultPackage");
    EXPECT_THROW(AssetSystem::CreatePackage("DefaultPackage"), std::logic_error);
    // The package name becomes part of file names such as DefaultPackage.version, so a name
    // holding a path is turned down.
    EXPECT_THROW(AssetSystem::CreatePackage("../Elsewhere"), std::invalid_argument);
    // Unlike a bad name, a call made too early does not throw: it returns an operation that
    // already carries its error.
    EXPECT_NE(package->RequestPackageVersionAsync()->error().find("not initialised"), std::string::npos);
    OfflinePlayModeParameters parameters;
    parameters.builtinFileSystem.root = builtin;
    ExpectSucceeds(*package->InitializeAsync(parameters));
    EXPECT_NE(package->InitializeAsync(parameters)->error().find("initialised already"), std::string::npos);
    EXPECT_NE(package->LoadAssetAsync("Assets/ui/icon.bytes")->error().find("no manifest"), std::string::npos);
    EXPECT_NE(package->CreateResourceDownloader(1, 1)->error().find("no manifest"), std::string::npos);
    ExpectSucceeds(*package->UpdatePackageManifestAsync("1.0.0.1"));
    EXPECT_NE(package->ClearCacheFilesAsync("ClearAll")->error().find("unknown cache clean-up"), std::string::npos);

    AssetSystem::Destroy();
    // The test's own pointer keeps the package object alive after the shutdown, so a late call
    // must still answer with an error.
    EXPECT_NE(package->LoadAssetAsync("Assets/ui/icon.bytes")->error().find("shut down"), std::string::npos);
    EXPECT_EQ(AssetSystem::GetPackage("DefaultPackage"), nullptr);
}

// Uses no fixture, because the test has to own the frame loop and see it end.
TEST(AssetSystemTest, EndsWithItsFrameLoop) {
    {
        engine::FrameLoop loop;
        AssetSystem::Initialize();
        EXPECT_TRUE(AssetSystem::IsInitialized());
        AssetSystem::CreatePackage("P");
        loop.StepFrames(2);
    }
    // Nothing called Destroy: the end of the loop's scope alone must shut the asset system down.
    EXPECT_FALSE(AssetSystem::IsInitialized());
    engine::FrameLoop next;
    AssetSystem::Initialize();
    // A package of the first run must not appear in the second.
    EXPECT_EQ(AssetSystem::GetPackage("P"), nullptr);
    AssetSystem::Destroy();
    next.StepFrames(2);  // the removed per-frame work no longer runs
}

}  // namespace
