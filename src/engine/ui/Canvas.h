#pragma once
#include <functional>

#include "engine/scene/Component.h"
#include "engine/scene/MathTypes.h"
#include "engine/scene/Ref.h"
#include "engine/ui/Camera.h"

namespace engine {

class GameObject;

enum class RenderMode {
    ScreenSpaceOverlay,  // drawn over the whole screen
    ScreenSpaceCamera,   // drawn by its camera, filling the camera's viewport
};

// The root of a UI tree. Its area is laid out in canvas pixels with the origin at the
// lower left: the screen for an overlay, the camera's viewport for a camera canvas.
// A canvas below another canvas is part of the outer one.
class Canvas : public Component {
public:
    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    Ref<Camera> worldCamera;

    // The camera that screen points are seen through; null for an overlay.
    Camera* eventCamera() const;
    Vector2 size() const;

    // The outermost canvas at or above the object; null outside every canvas.
    static Canvas* RootOf(const GameObject& object);
};

// A screen point in the pixels of a canvas seen through camera (null: an overlay).
Vector2 ScreenToCanvas(Vector2 screenPoint, const Camera* camera);
Vector2 CanvasToScreen(Vector2 canvasPoint, const Camera* camera);

// Visits, in hierarchy order, every object that is active in the hierarchy and lies in a
// root canvas, with that canvas; the canvas objects themselves come first. When visit
// answers false, the object's children are skipped.
void ForEachCanvasObject(const std::function<bool(GameObject& object, Canvas& canvas)>& visit);

}  // namespace engine
