/*
 * Gives UI tests a 1000 x 500 screen and two builders for what goes on it. A test makes a canvas
 * first, then hands its transform to Place as the parent; Place returns the new object, whose own
 * transform can be the parent of a nested one.
 */
#pragma once
#include "engine/scene/GameObject.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "support/EngineTest.h"

namespace uitest {

// A 1000 x 500 screen with one canvas on it.
class UiTest : public ostrin::test::EngineTest {
protected:
    UiTest() {
        profile.screenWidth = 1000;
        profile.screenHeight = 500;
        ApplyProfile();
    }

    engine::Canvas& MakeCanvas(const std::string& name, engine::Camera* camera = nullptr) {
        auto& canvas = engine::GameObject::Create(name).AddComponent<engine::Canvas>();
        if (camera) {
            canvas.renderMode = engine::RenderMode::ScreenSpaceCamera;
            canvas.worldCamera = camera;
        }
        return canvas;
    }

    // A child placed at fixed pixel offsets from its parent's lower-left corner.
    engine::GameObject& Place(const std::string& name, engine::Transform& parent, engine::Vector2 min,
                              engine::Vector2 max) {
        auto& object = engine::GameObject::Create(name, &parent);
        auto& rect = object.AddComponent<engine::RectTransform>();
        // Both anchors meet in one corner, so the offsets are plain pixels: min {10, 20} and max
        // {110, 70} give a 100 x 50 rectangle.
        rect.anchorMin = rect.anchorMax = {0, 0};
        rect.offsetMin = min;
        rect.offsetMax = max;
        return object;
    }
};

}  // namespace uitest
