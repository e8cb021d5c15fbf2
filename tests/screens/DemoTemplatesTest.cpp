/*
 * Loads four built-in templates by name, checks that each root node carries the name it was loaded
 * under, and expects Validate to accept the result without throwing.
 */
#include "ScreensTest.h"
#include "engine/scene/Template.h"

using namespace engine;
using screenstest::ScreensTest;

namespace {

using DemoTemplatesTest = ScreensTest;

TEST_F(DemoTemplatesTest, EveryBuiltInTemplateLoadsAndNamesKnownComponents) {
    for (const char* name : {"BootWindow", "GameUpdateTipsWindow", "PrivacyPolicyWindow", "SceneRoot"}) {
        SCOPED_TRACE(name);
        auto loaded = Template::Load(name);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->root().name, name);
        EXPECT_NO_THROW(loaded->Validate());
    }
}

}  // namespace
