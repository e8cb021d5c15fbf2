#include <sstream>

#include "assets/AssetTestSupport.h"
#include "demo/DemoPackage.h"
#include "Boot/BootUtil.h"
#include "engine/code/CodeRuntime.h"
#include "engine/ui/TextView.h"
#include "loopback/LoopbackServer.h"

using namespace engine;
using namespace engine::assets;
using Ostrin::RunTime::Boot::BootUtil;

namespace {

// The demo package as the build packs it, served by a loopback CDN and updated into an
// empty cache; then its code and logic root are loaded the way the boot layer does.
class DemoPackageTest : public ostrin::test::AssetTest {
protected:
    DemoPackageTest() { cdn.ServeFolder("/cdn", OSTRIN_DEMO_CDN); }

    // A code file's bytes as the runtime takes them: restored from their stored order.
    static std::vector<std::uint8_t> Restored(const AssetObject& asset) {
        auto bytes = dynamic_cast<const TextAsset&>(asset).bytes();
        BootUtil::DecryptBytesArray(bytes);
        return bytes;
    }

    ostrin::loopback::LoopbackServer cdn;
};

TEST_F(DemoPackageTest, CodeAndLogicRootLoadFromTheUpdatedCache) {
    auto package = ostrin::test::UpdateDemoPackage(*loop, cdn.Url("/cdn"), temp / "cache");
    ASSERT_TRUE(package);

    auto metadata = package->LoadAllAssetsAsync("Assets/GameRes/rest/cab/bottom/code/aot/System.bytes");
    ExpectSucceeds(*metadata);
    for (const auto& asset : metadata->allAssetObjects())
        EXPECT_EQ(ToString(CodeRuntime::LoadMetadataForAOTAssembly(Restored(*asset), MetadataMode::SuperSet)), "Ok")
            << asset->name();
    metadata->Release();
    for (const char* library : {"mscorlib", "System", "System.Core"})
        EXPECT_TRUE(CodeRuntime::Metadata().HasMetadata(library)) << library;

    auto code = package->LoadAssetAsync<TextAsset>("Assets/GameRes/rest/single/code/Assembly-CSharp.bytes");
    ExpectSucceeds(*code);
    const auto library = CodeRuntime::LoadLibrary(Restored(*code->assetObject()));
    ASSERT_TRUE(library);
    EXPECT_EQ(library->name(), "Assembly-CSharp");
    EXPECT_EQ(library->types(), std::vector<std::string>{"GameLogic.GameLogicRoot"});
    EXPECT_EQ(library->componentTypes(), std::vector<std::string>{"GameLogicRoot"});
    code->Release();

    auto logicRoot = package->LoadAssetAsync<TemplateAsset>("Assets/GameRes/rest/single/prefab/common/logicroot.prefab");
    ExpectSucceeds(*logicRoot);
    logicRoot->GetAssetObject<TemplateAsset>()->value().Instantiate();
    loop->StepFrames(1);
    EXPECT_EQ(log.Count(LogType::Log, "GameLogic: Game logic running on logicroot"), 1u);
    std::ostringstream screen;
    EXPECT_EQ(TextView(screen).Render(), "== GameCanvas ==\nGame logic running\n");
}

}  // namespace
