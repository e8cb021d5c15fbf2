#pragma once
#include "engine/scene/MathTypes.h"
#include "engine/ui/PointerEvents.h"

namespace engine {

class GameObject;

// Pointer input of the UI. A click goes to the click handlers of the clicked object; when
// it has none, to those of its nearest ancestor that has some.
class EventSystem {
public:
    struct Hit {
        GameObject* object = nullptr;  // null: nothing there
        Camera* camera = nullptr;      // the camera of the canvas that was hit
    };
    // The topmost raycast target of the active canvases under a screen point: the last
    // one in hierarchy order whose rectangle holds the point.
    static Hit RaycastAt(Vector2 screenPoint);

    // A click at a screen point. Answers whether a handler received it.
    static bool Click(Vector2 screenPoint);
    // A click on an object, at the centre of its rectangle.
    static bool Click(GameObject& object);
};

}  // namespace engine
