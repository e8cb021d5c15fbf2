/*
 * Checks the rectangles that layout computes from anchors, offsets, pivot and scale, first for one
 * panel and then down a chain of parents. Anchors are fractions of the parent and offsets are
 * pixels added to them; the canvas measures 1000 x 500, or the viewport of its camera when it has
 * one.
 */
#include "engine/ui/RectTransform.h"
#include "UiTestSupport.h"

using namespace engine;
using uitest::UiTest;

namespace {

TEST_F(UiTest, RectanglesFollowAnchorsOffsetsPivotAndScale) {
    Canvas& canvas = MakeCanvas("Canvas");
    GameObject& panel = GameObject::Create("Panel", &canvas.transform());
    auto& rect = panel.AddComponent<RectTransform>();
    struct Case {
        RectAnchoring anchoring;
        Vector3 scale;
        Rect expected;
    };
    // Second case: anchors at the centre (500, 250) with offsets -50, -20 and 50, 20 give 450, 230
    // and a size of 100 x 40. Last case: a 100 x 50 panel with its pivot at (150, 125) shrinks by
    // half towards that point, so its corner moves to (125, 112.5).
    const Case cases[] = {
        {{}, {1, 1, 1}, {0, 0, 1000, 500}},  // the defaults fill the parent
        {{{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {-50, -20}, {50, 20}}, {1, 1, 1}, {450, 230, 100, 40}},
        {{{0, 0}, {1, 0.5f}, {0.5f, 0.5f}, {10, 10}, {-10, -10}}, {1, 1, 1}, {10, 10, 980, 230}},
        // Scale applies around the pivot: here the lower-left corner stays.
        {{{0, 0}, {0, 0}, {0, 0}, {100, 100}, {200, 150}}, {2, 3, 1}, {100, 100, 200, 150}},
        {{{0, 0}, {0, 0}, {0.5f, 0.5f}, {100, 100}, {200, 150}}, {0.5f, 0.5f, 1}, {125, 112.5f, 50, 25}},
    };
    for (const auto& c : cases) {
        // Assigns just the anchoring part of the component; the rest of it stays as it is.
        static_cast<RectAnchoring&>(rect) = c.anchoring;
        panel.transform().localScale = c.scale;
        EXPECT_EQ(ComputeLayout(panel).rect, c.expected)
            << "offsetMin " << c.anchoring.offsetMin.x << "," << c.anchoring.offsetMin.y;
    }
}

TEST_F(UiTest, ChildrenLiveInTheirParentsScaledPixelsAndCanvasesFillTheirCamerasViewport) {
    auto& camera = GameObject::Create("UICamera").AddComponent<Camera>();
    camera.rect = {0.5f, 0, 0.5f, 1};  // the right half of the screen: 500 x 500 pixels
    Canvas& canvas = MakeCanvas("Canvas", &camera);
    EXPECT_EQ(ComputeLayout(canvas.gameObject()).rect, (Rect{0, 0, 500, 500}));

    GameObject& scaled = Place("Scaled", canvas.transform(), {0, 0}, {100, 100});
    scaled.GetComponent<RectTransform>()->pivot = {0, 0};
    scaled.transform().localScale = {2, 2, 1};
    GameObject& plain = GameObject::Create("Plain", &scaled.transform());  // no rectangle: fills its parent
    GameObject& inner = Place("Inner", plain.transform(), {10, 10}, {20, 20});
    // The parent's scale of 2 doubles both the offset of 10 and the size of 10, and passes through
    // the object without a rectangle.
    const LayoutRect layout = ComputeLayout(inner);
    EXPECT_EQ(layout.rect, (Rect{20, 20, 20, 20}));
    EXPECT_EQ(layout.scale, (Vector2{2, 2}));

    // Points on the screen reach the canvas through its camera.
    EXPECT_EQ(ScreenToCanvas({520, 30}, &camera), (Vector2{20, 30}));
    // The viewport starts at x = 500, which is the difference between the two spaces.
    EXPECT_EQ(CanvasToScreen({20, 30}, &camera), (Vector2{520, 30}));
}

}  // namespace
