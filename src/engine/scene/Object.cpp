/*
 * Gives each object the Liveness record that its handles share, and screens requests before they
 * take effect. Destroy queues the object with the scene and DestroyImmediate has it removed at
 * once, while DontDestroyOnLoad only sets a flag on the object.
 */
#include "engine/scene/Object.h"

#include "engine/core/Log.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"

namespace engine {

Object::Object() : life_(std::make_shared<detail::Liveness>(detail::Liveness{this})) {}

// Marking again after an earlier MarkDestroyed is harmless: it only clears the pointer once more.
Object::~Object() { MarkDestroyed(); }

namespace {

// A Transform lives and dies with its object.
bool RefuseTransform(Object& object, const char* operation) {
    if (!dynamic_cast<Transform*>(&object)) return false;
    Log::Error(std::string(operation) + ": a Transform cannot be destroyed on its own; destroy its object '" +
               static_cast<Transform&>(object).name() + "' instead");
    return true;
}

}  // namespace

void Object::Destroy(Object* object) {
    if (!object || RefuseTransform(*object, "Destroy")) return;
    Scene::Get().QueueDestroy(*object);
}

void Object::DestroyImmediate(Object* object) {
    if (!object || RefuseTransform(*object, "DestroyImmediate")) return;
    Scene::Get().DestroyNow(*object);
}

void Object::DontDestroyOnLoad(Object* object) {
    if (!object) return;
    auto* gameObject = dynamic_cast<GameObject*>(object);
    // The cast is unchecked: whatever is not a GameObject is taken for a Component, so another
    // direct subclass of Object must not get here.
    if (!gameObject) gameObject = &static_cast<Component&>(*object).gameObject();
    if (gameObject->parent_) {
        Log::Warning("DontDestroyOnLoad only works for top-level objects; '" + gameObject->name() +
                     "' has a parent and stays part of its scene");
        return;
    }
    gameObject->kept_ = true;
}

}  // namespace engine
