/*
 * Ties canvases to the screen or to a camera's viewport and walks the objects in them. eventCamera
 * makes that choice; size follows it, and the point conversions take its result, where null leaves
 * a point unchanged. ForEachCanvasObject runs Visit down from each scene root.
 */
#include "engine/ui/Canvas.h"

#include "engine/scene/GameObject.h"
#include "engine/scene/SceneManager.h"
#include "engine/ui/Screen.h"

namespace engine {

// A camera canvas whose worldCamera is null also answers null, so it is measured like an overlay.
Camera* Canvas::eventCamera() const { return renderMode == RenderMode::ScreenSpaceCamera ? worldCamera.get() : nullptr; }

Vector2 Canvas::size() const {
    if (const Camera* camera = eventCamera()) return camera->pixelRect().size();
    return {float(Screen::width()), float(Screen::height())};
}

Canvas* Canvas::RootOf(const GameObject& object) {
    Canvas* outermost = nullptr;
    for (const Transform* node = &object.transform(); node; node = node->parent()) {
        // The climb goes on past the first canvas found, so a nested canvas yields the outer one.
        if (auto* canvas = node->GetComponent<Canvas>()) outermost = canvas;
    }
    return outermost;
}

Vector2 ScreenToCanvas(Vector2 screenPoint, const Camera* camera) {
    // With a viewport starting at (100, 50), screen point (130, 70) becomes (30, 20).
    return camera ? screenPoint - camera->pixelRect().min() : screenPoint;
}

Vector2 CanvasToScreen(Vector2 canvasPoint, const Camera* camera) {
    return camera ? canvasPoint + camera->pixelRect().min() : canvasPoint;
}

namespace {

void Visit(GameObject& object, Canvas* canvas, const std::function<bool(GameObject&, Canvas&)>& visit) {
    // activeSelf is enough: the walk starts at the roots and never enters an inactive parent.
    if (!object.activeSelf()) return;
    // Looked up only until one is found, so nested canvases keep the outer canvas. Objects above
    // it are passed through unvisited.
    if (!canvas) canvas = object.GetComponent<Canvas>();
    if (canvas && !visit(object, *canvas)) return;
    Transform& transform = object.transform();
    for (std::size_t i = 0; i < transform.childCount(); ++i) Visit(transform.GetChild(i).gameObject(), canvas, visit);
}

}  // namespace

void ForEachCanvasObject(const std::function<bool(GameObject& object, Canvas& canvas)>& visit) {
    for (GameObject* root : SceneManager::GetRootGameObjects()) Visit(*root, nullptr, visit);
}

}  // namespace engine
