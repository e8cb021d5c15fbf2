/*
 * Checks the debug console's options and the DebugOptions object behind them, with the engine
 * loop's time scale and scene objects as the visible effects. The fixture registers the boot
 * library and empties the console before each test. Loading a scene is what fills the console, so
 * the tests that go through it load "boot" first. The inspector test works on a DebugOptions
 * object of its own and needs no scene load.
 */
#include "Boot/BootLibrary.h"
#include "DebugOptions/DebugOptions.h"
#include "engine/render/Shader.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneManager.h"
#include "support/EngineTest.h"

using engine::DebugConsole;
using engine::DebugOptionValue;

namespace {

class DebugOptionsTest : public ostrin::test::EngineTest {
protected:
    void SetUp() override {
        Ostrin::RunTime::Boot::BootLibrary::Register();
        // The console is one instance shared by the process, so options left over from an earlier
        // test would make hasOptions() true before a scene has loaded.
        console.Reset();
    }
    void TearDown() override { console.Reset(); }
    DebugConsole& console = DebugConsole::Instance();
};

TEST_F(DebugOptionsTest, TheConsoleListsTheAnnotatedOptionsOnceASceneHasLoaded) {
    loop->SetTimeScale(2);
    EXPECT_FALSE(console.hasOptions());
    engine::SceneManager::LoadScene("boot", [] {});
    ASSERT_TRUE(console.hasOptions());
    EXPECT_EQ(loop->timeScale(), 2);  // making the container leaves the game's speed alone

    const auto options = console.Options();
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].name, "EnableInspector");
    EXPECT_EQ(options[0].annotations.category, "Inspector");
    EXPECT_EQ(options[0].annotations.displayName, "");
    EXPECT_EQ(options[1].name, "SpeedUp");
    EXPECT_EQ(options[1].annotations.category, "Inspector");
    EXPECT_EQ(options[1].annotations.displayName, "变速");
    EXPECT_EQ(options[1].annotations.numberRange, std::pair(1.0, 5.0));
    EXPECT_FALSE(options[1].isAction);
    EXPECT_EQ(options[2].name, "AndroidPluginTest");
    EXPECT_TRUE(options[2].isAction);
    EXPECT_FALSE(options[2].annotations.numberRange);

    // SpeedUp reads 1 although the loop runs at 2, so the option keeps a value of its own and does
    // not read the loop.
    EXPECT_EQ(console.Get("SpeedUp"), DebugOptionValue(1));
    EXPECT_EQ(console.Get("EnableInspector"), DebugOptionValue(false));
    console.Invoke("AndroidPluginTest");
    // Three misuses raise the same error: an unknown name, invoking an option that holds a value,
    // and giving a bool to a number option.
    EXPECT_THROW(console.Get("Missing"), std::invalid_argument);
    EXPECT_THROW(console.Invoke("SpeedUp"), std::invalid_argument);
    EXPECT_THROW(console.Set("SpeedUp", DebugOptionValue(true)), std::invalid_argument);
}

TEST_F(DebugOptionsTest, SpeedUpSetsTheTimeScaleAtOnceWithinTheConsolesRange) {
    engine::SceneManager::LoadScene("boot", [] {});
    console.Set("SpeedUp", 3);
    EXPECT_EQ(loop->timeScale(), 3);
    EXPECT_EQ(console.Get("SpeedUp"), DebugOptionValue(3));
    console.Set("SpeedUp", 1);
    EXPECT_EQ(loop->timeScale(), 1);
    // 9 lies above the range 1 to 5, so the console cuts it to 5 before the setter runs, and both
    // the option and the loop get 5.
    console.Set("SpeedUp", 9);
    EXPECT_EQ(console.Get("SpeedUp"), DebugOptionValue(5));
    EXPECT_EQ(loop->timeScale(), 5);

    DebugOptions options;  // the setter itself does not clamp
    options.SpeedUp(8);
    EXPECT_EQ(loop->timeScale(), 8);
}

TEST_F(DebugOptionsTest, InspectorSwitchShowsOrHidesTheFirstChildOfTheActiveInspector) {
    DebugOptions options;
    options.EnableInspector(true);  // no object "Inspector": only the value changes
    EXPECT_TRUE(options.EnableInspector());

    auto& inspector = engine::GameObject::Create("Inspector");
    auto& panel = engine::GameObject::Create("Panel", &inspector.transform());
    auto& second = engine::GameObject::Create("Second", &inspector.transform());
    // Panel was created first and is therefore child 0, the one the switch acts on. Second is
    // there to show that its siblings are left alone.
    options.EnableInspector(false);
    EXPECT_FALSE(panel.activeSelf());
    EXPECT_TRUE(second.activeSelf());
    options.EnableInspector(true);
    EXPECT_TRUE(panel.activeSelf());

    inspector.SetActive(false);  // an inactive object is not found
    // Panel is still active from the step before, so finding it active after switching off shows
    // that no inspector was found, while the option's value changed all the same.
    options.EnableInspector(false);
    EXPECT_FALSE(options.EnableInspector());
    EXPECT_TRUE(panel.activeSelf());

    engine::GameObject::Create("Inspector");  // an active one without children
    options.EnableInspector(true);
    EXPECT_TRUE(options.EnableInspector());
}

TEST(DebugOptionsBlend, IsTheShaderPropertyIdOfItsName) {
    EXPECT_EQ(DebugOptions::Blend, engine::Shader::PropertyToID("_AOBlend"));
    EXPECT_NE(engine::Shader::PropertyToID("_Other"), DebugOptions::Blend);
    EXPECT_EQ(engine::Shader::PropertyToID("_Other"), engine::Shader::PropertyToID("_Other"));
}

}  // namespace
