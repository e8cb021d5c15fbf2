/*
 * Checks how a camera turns its normalised viewport into pixels, and what a change of resolution
 * touches. The expected numbers rest on the fixture's screen of 1000 x 500 pixels.
 */
#include "engine/app/Application.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Screen.h"
#include "UiTestSupport.h"

using namespace engine;
using uitest::UiTest;

namespace {

struct FixedTexture : Texture {
    int width() const override { return 640; }
    int height() const override { return 360; }
};

TEST_F(UiTest, ACameraMeasuresItsViewportOnItsTargetAndKeepsOnePipelineData) {
    auto& camera = GameObject::Create("UICamera").AddComponent<Camera>();
    camera.rect = {0, 0.5f, 0.5f, 0.5f};
    // Half of 1000 x 500 is 500 x 250, starting halfway up at y = 250. With the 640 x 360 texture
    // as target, the same rectangle gives 320 x 180 at y = 180.
    EXPECT_EQ(camera.pixelRect(), (Rect{0, 250, 500, 250}));
    camera.targetTexture = std::make_shared<FixedTexture>();
    EXPECT_EQ(camera.pixelRect(), (Rect{0, 180, 320, 180}));

    CameraPipelineData& data = camera.GetPipelineData();
    // Asking again must return the same component, not add a second one.
    EXPECT_EQ(&camera.GetPipelineData(), &data);
    EXPECT_EQ(camera.gameObject().GetComponents<CameraPipelineData>().size(), 1u);
    EXPECT_EQ(data.renderType, CameraRenderType::Base);
}

TEST_F(UiTest, SetResolutionChangesTheScreenAndLeavesTheReachability) {
    Application::SetInternetReachability(NetworkReachability::ReachableViaCarrierDataNetwork);
    EXPECT_EQ(Screen::width(), 1000);
    Screen::SetResolution(800, 400, false);
    EXPECT_EQ(Screen::width(), 800);
    EXPECT_EQ(Screen::height(), 400);
    EXPECT_FALSE(Screen::fullScreen());
    EXPECT_EQ(Application::internetReachability(), NetworkReachability::ReachableViaCarrierDataNetwork);
    Screen::SetResolution(800, 400, true);
}

}  // namespace
