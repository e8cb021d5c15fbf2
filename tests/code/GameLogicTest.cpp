#include <fstream>
#include <iterator>

#include "engine/code/CodeRuntime.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Template.h"
#include "support/EngineTest.h"

using namespace engine;

namespace {

std::vector<std::uint8_t> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class GameLogicTest : public ostrin::test::EngineTest {};

TEST_F(GameLogicTest, LogicRootTemplateNamesTheLibrarysComponentWhichTakesOver) {
    const auto library = CodeRuntime::LoadLibrary(ReadFile(OSTRIN_GAMELOGIC_LIBRARY));
    ASSERT_TRUE(library);
    EXPECT_EQ(library->name(), "Assembly-CSharp");
    EXPECT_EQ(library->componentTypes(), std::vector<std::string>{"GameLogicRoot"});
    EXPECT_EQ(library->types(), std::vector<std::string>{"GameLogic.GameLogicRoot"});

    const auto bytes = ReadFile(OSTRIN_LOGIC_ROOT);
    GameObject& root = Template::Parse(bytes, "logicroot.prefab").Instantiate();
    EXPECT_EQ(root.name(), "logicroot");
    loop->StepFrames(1);
    EXPECT_EQ(log.Count(LogType::Log, "GameLogic: Game logic running on logicroot"), 1u);
}

}  // namespace
