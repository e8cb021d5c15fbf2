#pragma once
#include "engine/scene/Component.h"
#include "engine/scene/MathTypes.h"

namespace engine {

class GameObject;

// Where a UI element sits in its parent's rectangle: the anchors are fractions of the
// parent's rectangle, the offsets move the lower-left and upper-right corners from them
// (in the parent's pixels), and the object's scale applies around the pivot. An object
// without one fills its parent's rectangle, as the defaults here do.
struct RectAnchoring {
    Vector2 anchorMin{0, 0};
    Vector2 anchorMax{1, 1};
    Vector2 pivot{0.5f, 0.5f};
    Vector2 offsetMin{0, 0};
    Vector2 offsetMax{0, 0};
};

class RectTransform : public Component, public RectAnchoring {};

// An object's laid-out rectangle in the pixels of its root canvas (the screen's pixels
// outside every canvas), and the scale that the object and its ancestors give it.
struct LayoutRect {
    Rect rect;
    Vector2 scale{1, 1};
};
LayoutRect ComputeLayout(const GameObject& object);

}  // namespace engine
