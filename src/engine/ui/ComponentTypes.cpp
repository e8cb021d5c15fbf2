// Template names and properties of the engine's own component types.
#include <initializer_list>
#include <utility>

#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/MathJson.h"
#include "engine/ui/Button.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/RichTextLabel.h"
#include "engine/ui/Slider.h"

namespace engine {
namespace {

using nlohmann::json;

// Compares the JSON string with each name exactly, case included, and returns the enumerator of
// the first match. A value that is not a string already throws in get.
template <class E>
E EnumValue(const json& value, std::initializer_list<std::pair<const char*, E>> names) {
    const auto text = value.get<std::string>();
    std::string known;
    for (const auto& [name, enumerator] : names) {
        if (text == name) return enumerator;
        known += known.empty() ? name : std::string(", ") + name;
    }
    // The loop has run through all names by now, so the message lists every accepted one, for
    // example "'Sky' is none of Skybox, SolidColor, Depth, Nothing".
    throw std::invalid_argument("'" + text + "' is none of " + known);
}

// The properties every graphic has, for T's table.
template <class T>
PropertyTable<T> WithGraphicProperties(PropertyTable<T> table) {
    // The table is taken by value and extended after T's own entries, so callers can pass a
    // temporary. The setters take T& to fit PropertyTable<T>, which is why this is a template over
    // the concrete type, not one table for Graphic.
    table.emplace_back("color", [](T& c, const json& v) { c.color = v.get<Color>(); });
    table.emplace_back("raycastTarget", [](T& c, const json& v) { c.raycastTarget = v.get<bool>(); });
    return table;
}

// Each Register call pairs a template name with a type and its table of setters. A setter converts
// the JSON value with get<>, which throws when the value has the wrong type. The strings are what
// templates refer to, so renaming one breaks the templates that use it.
void RegisterUiComponentTypes() {
    // worldCamera has no entry here. Until code assigns it, a ScreenSpaceCamera canvas has a null
    // event camera and takes the size of the screen.
    ComponentRegistry::Register<Canvas>("Canvas", {
        {"renderMode", [](Canvas& c, const json& v) {
             c.renderMode = EnumValue<RenderMode>(v, {{"ScreenSpaceOverlay", RenderMode::ScreenSpaceOverlay},
                                                      {"ScreenSpaceCamera", RenderMode::ScreenSpaceCamera}});
         }},
    });
    // The setters write the fields inherited from RectAnchoring. A field that no setter touches
    // keeps its default, and the defaults together fill the parent's rectangle.
    ComponentRegistry::Register<RectTransform>("RectTransform", {
        {"anchorMin", [](RectTransform& r, const json& v) { r.anchorMin = v.get<Vector2>(); }},
        {"anchorMax", [](RectTransform& r, const json& v) { r.anchorMax = v.get<Vector2>(); }},
        {"pivot", [](RectTransform& r, const json& v) { r.pivot = v.get<Vector2>(); }},
        {"offsetMin", [](RectTransform& r, const json& v) { r.offsetMin = v.get<Vector2>(); }},
        {"offsetMax", [](RectTransform& r, const json& v) { r.offsetMax = v.get<Vector2>(); }},
    });
    // Goes through SetAlpha to keep the 0 to 1 range: a value of 1.5 is stored as 1.
    ComponentRegistry::Register<CanvasGroup>("CanvasGroup", {
        {"alpha", [](CanvasGroup& g, const json& v) { g.SetAlpha(v.get<float>()); }},
    });
    // The empty table leaves just the two graphic properties; the texture has to be assigned in
    // code.
    ComponentRegistry::Register<RawImage>("RawImage", WithGraphicProperties<RawImage>({}));
    ComponentRegistry::Register<Button>("Button");
    ComponentRegistry::Register<Slider>("Slider", {
        {"value", [](Slider& s, const json& v) { s.SetValue(v.get<float>()); }},
    });
    // SetText parses the tags at once, so characters and links are ready afterwards. fontSize is
    // read only when cells are computed, so the two can be set in either order.
    ComponentRegistry::Register<RichTextLabel>("RichTextLabel", WithGraphicProperties<RichTextLabel>({
        {"text", [](RichTextLabel& l, const json& v) { l.SetText(v.get<std::string>()); }},
        {"fontSize", [](RichTextLabel& l, const json& v) { l.fontSize = v.get<float>(); }},
    }));
    // targetTexture has no entry, so a camera draws to the screen until code gives it a texture.
    ComponentRegistry::Register<Camera>("Camera", {
        {"clearFlags", [](Camera& c, const json& v) {
             c.clearFlags = EnumValue<CameraClearFlags>(v, {{"Skybox", CameraClearFlags::Skybox},
                                                            {"SolidColor", CameraClearFlags::SolidColor},
                                                            {"Depth", CameraClearFlags::Depth},
                                                            {"Nothing", CameraClearFlags::Nothing}});
         }},
        {"backgroundColor", [](Camera& c, const json& v) { c.backgroundColor = v.get<Color>(); }},
        {"allowMSAA", [](Camera& c, const json& v) { c.allowMSAA = v.get<bool>(); }},
        {"depthTextureMode", [](Camera& c, const json& v) {
             // These names must stay in step with the enum: an enumerator added there is rejected
             // here until it is listed.
             c.depthTextureMode = EnumValue<DepthTextureMode>(v, {{"None", DepthTextureMode::None},
                                                                  {"Depth", DepthTextureMode::Depth},
                                                                  {"DepthNormals", DepthTextureMode::DepthNormals},
                                                                  {"MotionVectors", DepthTextureMode::MotionVectors}});
         }},
        {"rect", [](Camera& c, const json& v) { c.rect = v.get<Rect>(); }},
    });
    // cameraStack refers to other cameras and has no entry; code has to fill it.
    ComponentRegistry::Register<CameraPipelineData>("CameraPipelineData", {
        {"renderType", [](CameraPipelineData& d, const json& v) {
             d.renderType = EnumValue<CameraRenderType>(v, {{"Base", CameraRenderType::Base},
                                                            {"Overlay", CameraRenderType::Overlay}});
         }},
        {"renderPostProcessing", [](CameraPipelineData& d, const json& v) { d.renderPostProcessing = v.get<bool>(); }},
    });
}

}  // namespace
}  // namespace engine

// Adds the UI's types to the registry when the program starts; the UI's CMake target
// keeps this object in every program that links the UI.
extern "C" {
// A const at namespace scope has internal linkage by default. This declaration makes it external,
// and extern "C" keeps the symbol name unmangled, so the linker can be told to look for it.
extern const bool ostrin_engine_ui_component_types;
// The comma operator runs AddBuiltinTypes for its effect and then yields true as the value. The
// call makes this a dynamic initialization, carried out at program start.
const bool ostrin_engine_ui_component_types = (engine::ComponentRegistry::AddBuiltinTypes(&engine::RegisterUiComponentTypes), true);
}
