/*
 * Checks the plain-text picture of the user interface: what it shows, how its numbered buttons are
 * clicked and when it prints. The fixture builds one canvas with a progress bar group, holding a
 * status label and a slider, and an exit button beside that group. Render returns the picture at
 * once, while stepping the frame loop makes the view write to its stream.
 */
#include <sstream>

#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/RichTextLabel.h"
#include "engine/ui/Slider.h"
#include "engine/ui/TextView.h"
#include "UiTestSupport.h"

using namespace engine;
using uitest::UiTest;

namespace {

class TextViewTest : public UiTest {
protected:
    TextViewTest() {
        Canvas& canvas = MakeCanvas("BootWindow");
        GameObject& bar = GameObject::Create("ProgressBar", &canvas.transform());
        group = &bar.AddComponent<CanvasGroup>();
        status = &GameObject::Create("Text_status", &bar.transform()).AddComponent<RichTextLabel>();
        status->SetText("<color=#fff>Checking</color> for updates");
        slider = &GameObject::Create("Progress", &bar.transform()).AddComponent<Slider>();
        GameObject& button = GameObject::Create("btn_exit", &canvas.transform());
        // Counts presses in the fixture, so tests can see that a click reached the real button.
        button.AddComponent<Button>().onClick.AddListener([this] { ++exits; });
        GameObject::Create("text", &button.transform()).AddComponent<RichTextLabel>().SetText("Exit");
        // A label outside every canvas, which must never show up in the expected text.
        GameObject::Create("Unrelated").AddComponent<RichTextLabel>().SetText("not on a canvas");
    }

    CanvasGroup* group = nullptr;
    RichTextLabel* status = nullptr;
    Slider* slider = nullptr;
    int exits = 0;
};

TEST_F(TextViewTest, ShowsTheVisibleWidgetsOfTheCanvasesAndClicksNumberedButtons) {
    std::ostringstream out;
    TextView view(out);
    slider->SetValue(0.5f);
    // The colour tags are dropped, and a value of 0.5 fills 10 of the 20 cells.
    EXPECT_EQ(view.Render(),
              "== BootWindow ==\n"
              "Checking for updates\n"
              "[##########----------]\n"
              "(1) Exit\n");
    EXPECT_TRUE(view.ClickButton(1));
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(view.ClickButton(2));
    EXPECT_TRUE(view.ClickButton("Exit"));  // by its caption, as a flag names it
    EXPECT_EQ(exits, 2);
    EXPECT_FALSE(view.ClickButton("Quit"));

    group->SetAlpha(0);  // a transparent group hides what is under it
    // The button is a child of the canvas, not of the group, so it stays visible and keeps its
    // number.
    EXPECT_EQ(view.Render(), "== BootWindow ==\n(1) Exit\n");
    group->SetAlpha(1);
    // With the group opaque again, the label is hidden by its own alpha and the slider by being
    // inactive.
    status->color.a = 0;
    slider->gameObject().SetActive(false);
    EXPECT_EQ(view.Render(), "== BootWindow ==\n(1) Exit\n");
}

TEST_F(TextViewTest, PrintsOnlyWhenTheViewChangesAndNothingWhenSwitchedOff) {
    std::ostringstream out;
    TextView view(out);
    loop->StepFrames(3);
    const std::string first = out.str();
    EXPECT_NE(first.find("Checking for updates"), std::string::npos);

    status->SetText("Downloading");
    loop->StepFrames(3);
    const std::string second = out.str().substr(first.size());
    // The exact match proves that three frames printed the new picture once, followed by a blank
    // line. The slider was never set, so its bar is empty.
    EXPECT_EQ(second, "== BootWindow ==\nDownloading\n[--------------------]\n(1) Exit\n\n");

    view.SetEnabled(false);
    // Moving the slider would change the picture, so the unchanged length shows that the view is
    // really off.
    slider->SetValue(1);
    loop->StepFrames(2);
    EXPECT_EQ(out.str().size(), first.size() + second.size());
}

}  // namespace
