/*
 * Checks which object receives a click and what the handler is told. Clicks are given either as a
 * screen point or as an object; recorders copy the event data into lists owned by the test, so the
 * results can be read even after the clicked objects are gone. Click answers whether something
 * took the click.
 */
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RichTextLabel.h"
#include "UiTestSupport.h"

using namespace engine;
using uitest::UiTest;

namespace {

// Writes the clicks it gets to a list that outlives it.
struct ClickRecorder : Component, IPointerClickHandler {
    std::vector<PointerEventData>* clicks = nullptr;
    void OnPointerClick(const PointerEventData& eventData) override { clicks->push_back(eventData); }
};

TEST_F(UiTest, AClickGoesToTheTopmostTargetOrItsNearestAncestorWithAHandler) {
    auto& camera = GameObject::Create("UICamera").AddComponent<Camera>();
    Canvas& canvas = MakeCanvas("Canvas", &camera);
    GameObject& background = Place("Background", canvas.transform(), {0, 0}, {1000, 500});
    background.AddComponent<RawImage>();
    std::vector<PointerEventData> backgroundClicks;
    background.AddComponent<ClickRecorder>().clicks = &backgroundClicks;
    // Placed after the background, the button lies over it, covering x 100 to 300 and y 100 to 200
    // of the screen.
    GameObject& button = Place("Button", canvas.transform(), {100, 100}, {300, 200});
    int pressed = 0;
    button.AddComponent<Button>().onClick.AddListener([&] { ++pressed; });
    // The caption is the target; it has no handler, so the button gets the click.
    Place("Caption", button.transform(), {0, 0}, {200, 100}).AddComponent<RichTextLabel>();

    // The point is inside the caption, the button and the background. Only the button may react:
    // the click climbs from the caption to its parent and does not fall through to what lies
    // behind.
    EXPECT_TRUE(EventSystem::Click({150, 150}));
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(backgroundClicks.empty());

    EXPECT_TRUE(EventSystem::Click({600, 400}));
    ASSERT_EQ(backgroundClicks.size(), 1u);
    EXPECT_EQ(backgroundClicks[0].position, (Vector2{600, 400}));
    EXPECT_EQ(backgroundClicks[0].pressEventCamera, &camera);

    button.SetActive(false);
    EXPECT_TRUE(EventSystem::Click({150, 150}));  // the background is under it
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(EventSystem::Click({1200, 150}));  // off the screen
    EXPECT_FALSE(EventSystem::Click(button));       // inactive objects take no clicks
}

TEST_F(UiTest, AClickOnAnObjectArrivesAtItsCentreAndAHandlerMayCloseTheWindow) {
    Canvas& canvas = MakeCanvas("Window");
    GameObject& panel = Place("Panel", canvas.transform(), {100, 100}, {300, 200});
    std::vector<PointerEventData> before, after;
    panel.AddComponent<ClickRecorder>().clicks = &before;
    // The order of the three components matters: the first recorder proves the click arrived, the
    // button then destroys the whole canvas, and the last recorder must not be called once it is
    // gone.
    panel.AddComponent<Button>().onClick.AddListener([&] { Object::DestroyImmediate(&canvas.gameObject()); });
    panel.AddComponent<ClickRecorder>().clicks = &after;  // destroyed by the handler before it

    EXPECT_TRUE(EventSystem::Click(panel));
    ASSERT_EQ(before.size(), 1u);
    // The middle of (100, 100) to (300, 200). The canvas was made without a camera, so the event
    // carries none.
    EXPECT_EQ(before[0].position, (Vector2{200, 150}));
    EXPECT_EQ(before[0].pressEventCamera, nullptr);
    EXPECT_TRUE(after.empty());
    EXPECT_EQ(GameObject::Find("Panel"), nullptr);
}

}  // namespace
