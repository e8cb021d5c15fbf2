/*
 * Checks that widgets can be described in a JSON template: Parse reads the description, and
 * Instantiate creates the objects and sets their properties. The first test covers one window with
 * each kind of value, namely enumeration names, colours as hex text or as four numbers, vectors as
 * arrays, numbers and booleans. The second covers the message for a name that an enumeration does
 * not have.
 */
#include "engine/scene/Template.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RichTextLabel.h"
#include "engine/ui/Slider.h"
#include "UiTestSupport.h"

using namespace engine;
using uitest::UiTest;

namespace {

TEST_F(UiTest, TemplatesSetTheEngineWidgetsProperties) {
    // The values mostly differ from what a widget would hold by itself, so a property that is
    // skipped shows up in the checks below. Image and Button are given without properties, which
    // is allowed.
    Template window = Template::Parse(std::string_view(R"({
        "name": "Window",
        "components": [{"type": "Canvas", "properties": {"renderMode": "ScreenSpaceCamera"}},
                       {"type": "CanvasGroup", "properties": {"alpha": 1.5}}],
        "children": [
            {"name": "Camera", "components": [
                {"type": "Camera", "properties": {"clearFlags": "SolidColor", "backgroundColor": "#000000FF",
                                                  "allowMSAA": false, "depthTextureMode": "Depth", "rect": [0, 0, 1, 1]}},
                {"type": "CameraPipelineData", "properties": {"renderType": "Overlay", "renderPostProcessing": true}}]},
            {"name": "Text", "components": [
                {"type": "RectTransform", "properties": {"anchorMin": [0.5, 0.5], "offsetMax": [10, 20]}},
                {"type": "RichTextLabel", "properties": {"text": "<color=#f00>hi</color>", "color": [0, 1, 0, 0.5],
                                                         "fontSize": 30, "raycastTarget": false}}]},
            {"name": "Image", "components": [{"type": "RawImage"}, {"type": "Button"},
                                             {"type": "Slider", "properties": {"value": 0.25}}]}
        ]})"), "window");
    GameObject& root = window.Instantiate();

    EXPECT_EQ(root.GetComponent<Canvas>()->renderMode, RenderMode::ScreenSpaceCamera);
    // The template asks for 1.5; alpha is limited to 1.
    EXPECT_EQ(root.GetComponent<CanvasGroup>()->alpha(), 1.0f);
    const auto* camera = root.transform().Find("Camera")->GetComponent<Camera>();
    EXPECT_EQ(camera->clearFlags, CameraClearFlags::SolidColor);
    // In the hex form the last pair is the alpha: FF gives 1.
    EXPECT_EQ(camera->backgroundColor, (Color{0, 0, 0, 1}));
    EXPECT_FALSE(camera->allowMSAA);
    EXPECT_EQ(camera->depthTextureMode, DepthTextureMode::Depth);
    // The accessor must find the component that the template added. One created on demand would be
    // of type Base.
    EXPECT_EQ(camera->GetPipelineData().renderType, CameraRenderType::Overlay);
    EXPECT_TRUE(camera->GetPipelineData().renderPostProcessing);
    const auto* label = root.transform().Find("Text")->GetComponent<RichTextLabel>();
    // The text goes through the markup parser, so the tags are gone here; the label's own colour
    // is separate from the red in the markup.
    EXPECT_EQ(label->plainText(), "hi");
    EXPECT_EQ(label->color, (Color{0, 1, 0, 0.5f}));
    EXPECT_EQ(label->fontSize, 30);
    EXPECT_FALSE(label->raycastTarget);
    const auto* rect = root.transform().Find("Text")->GetComponent<RectTransform>();
    EXPECT_EQ(rect->anchorMin, (Vector2{0.5f, 0.5f}));
    EXPECT_EQ(rect->offsetMax, (Vector2{10, 20}));
    EXPECT_EQ(root.transform().Find("Image")->GetComponent<Slider>()->value(), 0.25f);
}

TEST_F(UiTest, AnUnknownNameOfAnEnumerationIsAClearError) {
    // Parsing stays outside the try block because it must succeed: the name is not looked up until
    // the template is instantiated.
    Template bad = Template::Parse(
        std::string_view(R"({"name": "c", "components": [{"type": "Canvas", "properties": {"renderMode": "World"}}]})"),
        "bad");
    try {
        bad.Instantiate();
        // Reached only if nothing was thrown.
        ADD_FAILURE() << "accepted an unknown render mode";
    } catch (const TemplateError& e) {
        // The message has to quote the rejected name and list the accepted ones. Searching for a
        // part of it leaves the surrounding words free to change.
        EXPECT_NE(std::string(e.what()).find("'World' is none of ScreenSpaceOverlay, ScreenSpaceCamera"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
