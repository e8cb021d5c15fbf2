/*
 * Computes an object's rectangle by recursing up to its root canvas, or to the screen when there
 * is none, and applying anchors, offsets and scale at each level on the way back. Nothing is
 * cached, so each call sees the current values and costs one step per ancestor.
 */
#include "engine/ui/RectTransform.h"

#include <algorithm>

#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Screen.h"

namespace engine {

LayoutRect ComputeLayout(const GameObject& object) {
    const auto* canvas = object.GetComponent<Canvas>();
    // Only the root canvas takes its size from the camera or screen; a nested one is laid out like
    // any other element.
    if (canvas && Canvas::RootOf(object) == canvas) return {Rect::FromCorners({0, 0}, canvas->size()), {1, 1}};

    const Transform* parent = object.transform().parent();
    const LayoutRect area = parent ? ComputeLayout(parent->gameObject())
                                   : LayoutRect{{0, 0, float(Screen::width()), float(Screen::height())}, {1, 1}};
    static const RectAnchoring kFill;
    const auto* own = object.GetComponent<RectTransform>();
    const RectAnchoring& anchoring = own ? static_cast<const RectAnchoring&>(*own) : kFill;

    const Vector2 areaMin = area.rect.min(), areaSize = area.rect.size();
    // With a parent 200 wide at scale 2, both x anchors 0.5 and offsets -50 and 50, low is 100 -
    // 100 = 0 and high is 100 + 100 = 200.
    Vector2 low = areaMin + anchoring.anchorMin * areaSize + anchoring.offsetMin * area.scale;
    Vector2 high = areaMin + anchoring.anchorMax * areaSize + anchoring.offsetMax * area.scale;
    const Vector2 scale{object.transform().localScale.x, object.transform().localScale.y};
    const Vector2 at = low + (high - low) * anchoring.pivot;
    low = at + (low - at) * scale;
    high = at + (high - at) * scale;
    // A negative scale swaps the corners: 50 and 150 scaled by -1 around 100 become 150 and 50.
    // Sorting restores a proper rectangle.
    const Vector2 min{std::min(low.x, high.x), std::min(low.y, high.y)};
    const Vector2 max{std::max(low.x, high.x), std::max(low.y, high.y)};
    return {Rect::FromCorners(min, max), area.scale * scale};
}

}  // namespace engine
