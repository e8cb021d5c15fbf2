#include "engine/ui/RichTextLabel.h"
#include "UiTestSupport.h"

using namespace engine;
using uitest::UiTest;

namespace {

// A label of 10 cells a line (fontSize 20: cells 10 x 20 pixels) whose two links are
// "AB" in the first line and "CD" wrapping into the second:
//     line 1: "Read AB or"      (A at column 5, B at 6)
//     line 2: " CD."            (C at column 1, D at 2)
class LinkHitTest : public UiTest {
protected:
    LinkHitTest() {
        camera = &GameObject::Create("UICamera").AddComponent<Camera>();
        camera->rect = {0.5f, 0, 0.5f, 1};  // the canvas starts at screen x = 500
        Canvas& canvas = MakeCanvas("Canvas", camera);
        label = &Place("Label", canvas.transform(), {100, 300}, {200, 400}).AddComponent<RichTextLabel>();
        label->fontSize = 20;
        label->SetText("Read <link=first>AB</link> or<link=second> CD</link>.");
    }

    // The screen point at the centre of a cell of the label.
    Vector2 Cell(int column, int line) const {
        return {500 + 100 + 10.0f * float(column) + 5, 400 - 20.0f * float(line) - 10};
    }

    Camera* camera = nullptr;
    RichTextLabel* label = nullptr;
};

TEST_F(LinkHitTest, AnswersTheLinkUnderAPointOrANegativeNumber) {
    ASSERT_EQ(label->links().size(), 2u);
    struct Case {
        Vector2 point;
        int expected;
    };
    const Case cases[] = {
        {Cell(5, 0), 0},                    // A
        {Cell(6, 0), 0},                    // B
        {Cell(1, 1), 1},                    // C, after the wrap
        {Cell(0, 1), 1},                    // the link's leading blank
        {Cell(0, 0), -1},                   // plain text
        {Cell(3, 1), -1},                   // the full stop
        {Cell(8, 1), -1},                   // inside the label, past the text
        {{50, 350}, -1},                    // outside the label
        {{650.5f, 380.5f}, 0},              // A, near its lower-left corner
        {{100 + 55, 390}, -1},              // A's canvas position, taken as a screen point
    };
    for (const auto& c : cases) {
        EXPECT_EQ(label->FindIntersectingLink(c.point, camera), c.expected) << c.point.x << "," << c.point.y;
    }
    EXPECT_EQ(label->links()[label->FindIntersectingLink(Cell(2, 1), camera)].id, "second");
}

TEST_F(LinkHitTest, FollowsTheLabelsScaleAndItsCurrentText) {
    label->gameObject().GetComponent<RectTransform>()->pivot = {0, 1};  // scale around the upper-left corner
    label->transform().localScale = {2, 2, 1};
    // Cells are 20 x 40 now, still 10 to a line: A is at 100 + 5 * 20 of the canvas.
    EXPECT_EQ(label->FindIntersectingLink({500 + 100 + 5 * 20 + 10, 400 - 20}, camera), 0);
    EXPECT_EQ(label->FindIntersectingLink(Cell(5, 0), camera), -1);

    label->SetText("no links");
    EXPECT_TRUE(label->links().empty());
    EXPECT_EQ(label->FindIntersectingLink({600 + 110, 380}, camera), -1);
}

}  // namespace
