/*
 * Checks the boot layer's helpers around asset packages: shortcuts to the default package, the
 * lookup of files shipped with the game, and the project's asset setting. The shortcuts find their
 * package on first success and keep it, so their test walks through the states in order: no
 * package, a loaded one, one shut down. The file lookup reads its manifest once, on the first
 * question or on Init, and later calls answer from what that one attempt left. For this reason
 * each lookup test writes its manifest before the first call, except the one about a missing
 * manifest.
 */
#include <unistd.h>

#include <filesystem>

#include "Boot/Asset/AssetProjectSetting.h"
#include "Boot/AssetPackageExtensions.h"
#include "Boot/StreamingAssetsHelper/StreamingAssetsDefine.h"
#include "Boot/StreamingAssetsHelper/StreamingAssetsHelper.h"
#include "engine/app/Resources.h"
#include "engine/assets/AssetSystem.h"
#include "engine/core/FileIo.h"
#include "support/EngineTest.h"

using engine::assets::AssetSystem;
using engine::assets::TextAsset;
namespace fs = std::filesystem;

namespace {

class AssetPackageExtensionsTest : public ostrin::test::EngineTest {
protected:
    AssetPackageExtensionsTest() {
        AssetSystem::Initialize();
        fs::create_directories(project / "Assets");
        engine::WriteFileBytes(project / "Assets/a.bytes", "alpha");
    }
    ~AssetPackageExtensionsTest() override { AssetSystem::Destroy(); }

    // "DefaultPackage" over the project folder, its manifest loaded.
    void MakeDefaultPackage() {
        // The steps build on each other: the package is initialised, asked for its version, and
        // then loads the manifest of that version. The version operation is kept in a variable
        // because its result is needed for the last step.
        auto package = AssetSystem::CreatePackage("DefaultPackage");
        Expect(*package->InitializeAsync(engine::assets::EditorSimulateModeParameters{project}));
        auto version = package->RequestPackageVersionAsync();
        Expect(*version);
        Expect(*package->UpdatePackageManifestAsync(version->packageVersion));
    }
    void Expect(const engine::assets::AsyncOperation& operation) {
        // Operations finish while the loop is stepped, so it is driven until this one is done.
        // ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(loop->StepUntil([&] { return operation.IsDone(); }));
        ASSERT_TRUE(operation.succeeded()) << operation.error();
    }

    // Declared last but initialised before the constructor body runs, which already creates
    // folders below it.
    fs::path project = temp / "project";
};

TEST_F(AssetPackageExtensionsTest, ShortcutsLookThePackageUpOnceItExists) {
    // Before the package exists every shortcut fails, and nothing is kept.
    try {
        AssetPackageExtensions::CheckLocationValid("Assets/a.bytes");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "AssetPackageExtensions: the resource package \"DefaultPackage\" does not exist yet");
    }
    // The failing calls must come before the package is made, since a package once found is kept,
    // as the end of this test shows.
    EXPECT_THROW(AssetPackageExtensions::LoadAssetSync("Assets/a.bytes"), std::runtime_error);

    MakeDefaultPackage();
    EXPECT_TRUE(AssetPackageExtensions::CheckLocationValid("Assets/a.bytes"));
    EXPECT_FALSE(AssetPackageExtensions::CheckLocationValid("Assets/none.bytes"));
    const auto sync = AssetPackageExtensions::LoadAssetSync<TextAsset>("Assets/a.bytes");
    ASSERT_TRUE(sync->succeeded()) << sync->error();
    EXPECT_EQ(sync->GetAssetObject<TextAsset>()->text(), "alpha");
    // Loaded without a type argument, the asset can still be read as a TextAsset.
    const auto async = AssetPackageExtensions::LoadAssetAsync("Assets/a.bytes");
    Expect(*async);
    EXPECT_EQ(async->GetAssetObject<TextAsset>()->text(), "alpha");

    // The manager no longer knows the package, but the shortcuts keep the one they found.
    AssetSystem::Destroy();
    // The system is started again so that it can be asked for the package, and so that the
    // fixture's destructor has something to destroy.
    AssetSystem::Initialize();
    // The null answer proves that a new lookup would fail, so the calls below can only be using
    // the package found earlier.
    ASSERT_EQ(AssetSystem::GetPackage("DefaultPackage"), nullptr);
    EXPECT_NO_THROW(AssetPackageExtensions::CheckLocationValid("Assets/a.bytes"));
    EXPECT_FALSE(AssetPackageExtensions::LoadAssetSync("Assets/a.bytes")->succeeded());  // a package shut down
}

class StreamingAssetsHelperTest : public ostrin::test::EngineTest {
protected:
    StreamingAssetsHelperTest() {
        fs::create_directories(temp / "res");
        // The manifest is looked up as a resource, so the resource root is moved to a folder of
        // this test, where WriteManifest puts the file.
        engine::Resources::SetRoot(temp / "res");
    }
    void WriteManifest(const std::string& json) { engine::WriteFileBytes(temp / "res" / "BuildinFileManifest.json", json); }
};

TEST_F(StreamingAssetsHelperTest, FileExistsByPackageFileAndCrcText) {
    WriteManifest(R"({"BuildinFiles": [
        {"PackageName": "DefaultPackage", "FileName": "a.bundle", "FileCRC32": "9f3c00aB"},
        {"PackageName": "DefaultPackage", "FileName": "b.bundle", "FileCRC32": ""},
        {"PackageName": "Other", "FileName": "a.bundle", "FileCRC32": "11"}]})");
    struct Case {
        const char* package;
        const char* file;
        const char* crc;
        bool exists;
    };
    // An empty checksum in the question matches whatever is listed. Otherwise the texts must be
    // equal: a file listed with an empty checksum does not match "0", and a checksum that belongs
    // to the same file name in another package does not count.
    const Case cases[] = {
        {"DefaultPackage", "a.bundle", "", true},
        {"DefaultPackage", "a.bundle", "9f3c00aB", true},
        {"DefaultPackage", "a.bundle", "9F3C00AB", false},  // letter case counts
        {"DefaultPackage", "a.bundle", "11", false},
        {"DefaultPackage", "b.bundle", "", true},
        {"DefaultPackage", "b.bundle", "0", false},
        {"DefaultPackage", "c.bundle", "", false},
        {"Other", "a.bundle", "11", true},
        {"Unlisted", "a.bundle", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.package) + "/" + c.file + " crc=" + c.crc);
        EXPECT_EQ(StreamingAssetsHelper::FileExists(c.package, c.file, c.crc), c.exists);
    }
    // Leaving the checksum out works like passing an empty one.
    EXPECT_TRUE(StreamingAssetsHelper::FileExists("Other", "a.bundle"));
}

TEST_F(StreamingAssetsHelperTest, MissingManifestAnswersFalseAndIsNotLookedForAgain) {
    EXPECT_FALSE(StreamingAssetsHelper::FileExists("DefaultPackage", "a.bundle"));
    // The manifest appears only after the first question has failed. Neither the explicit Init nor
    // the next question picks it up, so the one attempt is spent even when it found nothing.
    WriteManifest(R"({"BuildinFiles": [{"PackageName": "DefaultPackage", "FileName": "a.bundle", "FileCRC32": ""}]})");
    StreamingAssetsHelper::Init();
    EXPECT_FALSE(StreamingAssetsHelper::FileExists("DefaultPackage", "a.bundle"));
}

TEST_F(StreamingAssetsHelperTest, DuplicateFileRaisesAndKeepsTheFilesBeforeIt) {
    // A file is identified by package and name together, so x in Q is no duplicate of x in P. The
    // third entry repeats P and x and raises, although its checksum differs.
    WriteManifest(R"({"BuildinFiles": [
        {"PackageName": "P", "FileName": "x", "FileCRC32": "1"},
        {"PackageName": "Q", "FileName": "x", "FileCRC32": "2"},
        {"PackageName": "P", "FileName": "x", "FileCRC32": "3"},
        {"PackageName": "P", "FileName": "y", "FileCRC32": "4"}]})");
    try {
        StreamingAssetsHelper::Init();
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "BuildinFileManifest lists the file \"x\" of the package \"P\" twice");
    }
    EXPECT_TRUE(StreamingAssetsHelper::FileExists("P", "x", "1"));
    EXPECT_TRUE(StreamingAssetsHelper::FileExists("Q", "x", "2"));
    // y stands after the duplicate, where reading stopped, so it was never entered, while the two
    // entries before it can still be found.
    EXPECT_FALSE(StreamingAssetsHelper::FileExists("P", "y"));
    EXPECT_NO_THROW(StreamingAssetsHelper::Init());  // loaded once, also when that failed
}

TEST_F(StreamingAssetsHelperTest, ManifestThatDoesNotBindRaises) {
    // BuildinFiles is an object here where a list is expected. Init raises, and the later question
    // answers false without raising again.
    WriteManifest(R"({"BuildinFiles": {"PackageName": "P"}})");
    EXPECT_THROW(StreamingAssetsHelper::Init(), std::runtime_error);
    EXPECT_FALSE(StreamingAssetsHelper::FileExists("P", "x"));
}

TEST(StreamingAssetsDefine, RootFolderIsThePackageManagersBuiltinFolder) {
    EXPECT_STREQ(StreamingAssetsDefine::RootFolderName, "Packages");
    // Compares the characters and not the pointers. The line above fixes the text itself, this one
    // ties it to the package manager's constant so that the two cannot drift apart.
    EXPECT_STREQ(StreamingAssetsDefine::RootFolderName, engine::assets::kBuiltinRootFolderName);
}

class AssetProjectSettingTest : public ostrin::test::EngineTest {
protected:
    // The using-declaration makes settingPath public in this struct, so the test can call it. No
    // Paths object is ever made.
    struct Paths : Ostrin::RunTime::Boot::AssetProjectSetting {
        using AssetProjectSetting::settingPath;
    };
};

TEST_F(AssetProjectSettingTest, OneInstanceReadingFalseAndSaveMakesOnlyTheFolder) {
    using Ostrin::RunTime::Boot::AssetProjectSetting;
    auto& setting = AssetProjectSetting::Instance();
    EXPECT_FALSE(setting.useABMode);
    EXPECT_EQ(&AssetProjectSetting::Instance(), &setting);
    EXPECT_EQ(Paths::settingPath(), "ProjectSettings/Ostrin/AssetSetting.asset");

    // The setting's path is relative, so the test moves to its temporary folder to keep Save from
    // creating folders wherever the tests were started.
    const fs::path working = fs::current_path();
    fs::current_path(temp.path());
    setting.useABMode = true;
    setting.Save();
    const bool folder = fs::is_directory(temp / "ProjectSettings/Ostrin");
    // is_empty throws for a path that does not exist, so it is asked only when the folder is
    // there.
    const bool empty = folder && fs::is_empty(temp / "ProjectSettings/Ostrin");
    // The working directory belongs to the whole process, so it is put back before the results are
    // checked and before the temporary folder goes away.
    fs::current_path(working);
    EXPECT_TRUE(folder);
    EXPECT_TRUE(empty);
}

}  // namespace
