/*
 * Runs the demo package's own built assets through the engine: its code library, the prefab that
 * uses a component from that library, and its metadata images. The library has to be loaded before
 * the prefab is instantiated, since the prefab names a component type that the library registers.
 * The result is checked in the log and in the text rendering of the screen.
 */
#include <fstream>
#include <sstream>
#include <iterator>

#include "engine/code/CodeRuntime.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Template.h"
#include "engine/ui/TextView.h"
#include "support/EngineTest.h"

using namespace engine;

namespace {

// A file of the demo package's asset folder, by its location in the package.
std::vector<std::uint8_t> DemoAsset(const std::string& location) {
    const std::string path = std::string(OSTRIN_DEMO_ASSETS) + "/" + location;
    std::ifstream in(path, std::ios::binary);
    // Only records the failure, as a function that returns a value cannot use a fatal assertion. A
    // file that does not open yields an empty vector.
    EXPECT_TRUE(in) << path;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class GameLogicTest : public ostrin::test::EngineTest {};

TEST_F(GameLogicTest, LogicRootTemplateNamesTheLibrarysComponentWhichTakesOver) {
    const auto library = CodeRuntime::LoadLibrary(DemoAsset("Assets/GameRes/rest/single/code/Assembly-CSharp.bytes"));
    ASSERT_TRUE(library);
    EXPECT_EQ(library->name(), "Assembly-CSharp");
    // The component is registered under its bare name, which templates use, while the type list
    // below holds the full name with its namespace.
    EXPECT_EQ(library->componentTypes(), std::vector<std::string>{"GameLogicRoot"});
    EXPECT_EQ(library->types(), std::vector<std::string>{"GameLogic.GameLogicRoot"});

    const auto bytes = DemoAsset("Assets/GameRes/rest/single/prefab/common/logicroot.prefab");
    GameObject& root = Template::Parse(bytes, "logicroot.prefab").Instantiate();
    EXPECT_EQ(root.name(), "logicroot");
    loop->StepFrames(1);
    EXPECT_EQ(log.Count(LogType::Log, "GameLogic: Game logic running on logicroot"), 1u);
    std::ostringstream screen;
    EXPECT_EQ(TextView(screen).Render(), "== GameCanvas ==\nGame logic running\n");
}

TEST_F(GameLogicTest, BuiltMetadataImagesAreAccepted) {
    // One store takes all three images, so each must carry its own library name; a repeated one
    // would answer AlreadyLoaded.
    AotMetadataStore store;
    for (const char* library : {"mscorlib", "System", "System.Core"}) {
        const auto image = DemoAsset(std::string("Assets/GameRes/rest/cab/bottom/code/aot/") + library + ".bytes");
        EXPECT_EQ(store.Load(image, MetadataMode::SuperSet), MetadataLoadCode::Ok) << library;
        EXPECT_TRUE(store.HasMetadata(library));
    }
}

}  // namespace
