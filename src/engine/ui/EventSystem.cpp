/*
 * Finds the object under a pointer and hands it the click. RaycastAt walks the canvases and tests
 * laid-out rectangles; the point overload of Click uses its result, while the object overload
 * skips the search. Both end in Deliver, which climbs from the object to the nearest one with
 * handlers.
 */
#include "engine/ui/EventSystem.h"

#include <vector>

#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"

namespace engine {
namespace {

bool Deliver(GameObject& target, const PointerEventData& eventData) {
    for (Transform* node = &target.transform(); node; node = node->parent()) {
        // Collected before any is called, so a handler that changes the object's components cannot
        // disturb this loop.
        std::vector<Ref<Component>> handlers;
        for (const auto& component : node->gameObject().components()) {
            if (dynamic_cast<IPointerClickHandler*>(component.get())) handlers.emplace_back(component.get());
        }
        if (handlers.empty()) continue;
        // A handler may destroy the others (a window that closes on a click).
        for (auto& handler : handlers) {
            if (handler) dynamic_cast<IPointerClickHandler&>(*handler).OnPointerClick(eventData);
        }
        // Handlers on ancestors further up do not see the click.
        return true;
    }
    return false;
}

}  // namespace

EventSystem::Hit EventSystem::RaycastAt(Vector2 screenPoint) {
    Hit hit;
    ForEachCanvasObject([&](GameObject& object, Canvas& canvas) {
        const auto* graphic = object.GetComponent<Graphic>();
        if (graphic && graphic->raycastTarget) {
            Camera* camera = canvas.eventCamera();
            // Each match overwrites the one before, so the last in hierarchy order remains.
            if (ComputeLayout(object).rect.Contains(ScreenToCanvas(screenPoint, camera))) hit = {&object, camera};
        }
        // Children are visited even when the parent was missed, since they may reach outside its
        // rectangle.
        return true;
    });
    return hit;
}

bool EventSystem::Click(Vector2 screenPoint) {
    const Hit hit = RaycastAt(screenPoint);
    if (!hit.object) return false;
    return Deliver(*hit.object, {screenPoint, hit.camera});
}

bool EventSystem::Click(GameObject& object) {
    // An inactive object gets no click, as in RaycastAt.
    if (!object.activeInHierarchy()) return false;
    const Canvas* canvas = Canvas::RootOf(object);
    Camera* camera = canvas ? canvas->eventCamera() : nullptr;
    // Converted back to screen pixels because handlers expect those. Nothing checks whether the
    // object is covered or has a graphic.
    const Vector2 centre = CanvasToScreen(ComputeLayout(object).rect.center(), camera);
    return Deliver(object, {centre, camera});
}

}  // namespace engine
